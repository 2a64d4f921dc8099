#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

namespace vevodovaru::test
{
    // Gives the tests that open real windows an X server of their own: when a selected test
    // belongs to a suite that asked for one, a private Xvfb (on a free display it picks itself,
    // with no window manager) is started before any test runs and stopped afterwards; other runs
    // start nothing. Private, because tests running in parallel on one shared display click into
    // each other's windows and take each other's keyboard focus, which closes open menus. Without
    // Xvfb an existing DISPLAY is used. The display must exist before the framework first opens
    // its X connection, which it does once per process.
    class XvfbDisplay : public ::testing::Environment
    {
    public:
        // A test file's suite that needs the private display; call at static initialisation.
        static bool serve (const char* suite);

        void SetUp() override;

        // Whether this process runs on a display of its own.
        static bool isPrivate() noexcept;

        // For main(), once the framework has closed its X connection: a server stopped under an
        // open connection ends the process through Xlib's I/O error handler. (A test program that
        // dies takes its server along anyway.)
        static void stopPrivateServer();

        // A display name with no server behind it, for a process that must find no display. (An
        // unset DISPLAY is no such thing: the framework then tries ":0.0", where one of the test
        // servers may well run.)
        static std::string displayWithoutServer();

    private:
        static bool isServedSuiteSelected();
    };
}

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

namespace vevodovaru::test
{
    // Gives the editor tests an X display of their own: when a test of the named suite is
    // selected, starts a private Xvfb (on a free display it picks itself) before any test runs and
    // stops it afterwards; other runs start nothing. Private, because tests running in parallel
    // on one shared display would click into each other's windows. Without Xvfb an existing
    // DISPLAY is used. The display must exist before the first plug-in instance, whose framework
    // opens its X connection once per process.
    class XvfbDisplay : public ::testing::Environment
    {
    public:
        explicit XvfbDisplay (std::string suiteToServe);

        void SetUp() override;
        void TearDown() override;

        // Whether an X display can be reached now.
        static bool isAvailable();

    private:
        bool isSuiteSelected() const;

        std::string suite;
        pid_t server = -1;
    };
}

/*
 * Starts a private Xvfb for the run when the served suite has a test to run: the child writes its
 * display number into a pipe, and SetUp reads it and points DISPLAY at it. TearDown terminates and
 * reaps the server, and is also how SetUp discards a child that never reported a number.
 */
#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vevodovaru::test
{
    XvfbDisplay::XvfbDisplay (std::string suiteToServe) : suite (std::move (suiteToServe)) {}

    bool XvfbDisplay::isSuiteSelected() const
    {
        auto* unitTest = ::testing::UnitTest::GetInstance();

        for (int i = 0; i < unitTest->total_test_suite_count(); ++i)
        {
            const auto* testSuite = unitTest->GetTestSuite (i);

            // Parameterised suites carry their instantiation's name in front.
            const std::string name = testSuite->name();

            // A name matches when it is the suite itself or ends in "/" plus it: for suite Editor,
            // name Gui/Editor is compared from index 10 - 6 - 1 = 3, which is "/Editor".
            if (name != suite && (name.size() <= suite.size() || name.compare (name.size() - suite.size() - 1, std::string::npos, "/" + suite) != 0))
                continue;

            // should_run reflects the gtest filter, so a suite whose tests are all filtered out
            // starts no server.
            for (int j = 0; j < testSuite->total_test_count(); ++j)
                if (testSuite->GetTestInfo (j)->should_run())
                    return true;
        }

        return false;
    }

    bool XvfbDisplay::isAvailable()
    {
        const char* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == '\0')
            return false;

        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
            return true;
        }

        return false;
    }

    void XvfbDisplay::SetUp()
    {
        // The plug-in's framework talks to X from its own thread while the tests do from theirs.
        XInitThreads();

        if (! isSuiteSelected())
            return;

        int pipeFds[2];

        if (pipe (pipeFds) != 0)
            return;

        server = fork();

        // In the child: only the write end is kept and its number is handed to Xvfb through
        // -displayfd; if exec fails, _exit ends the child without running the parent's cleanup.
        if (server == 0)
        {
            close (pipeFds[0]);
            const auto fd = std::to_string (pipeFds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1400x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*> (nullptr));
            _exit (127);
        }

        // The parent closes its write end so that reading sees end of file once the child exits.
        close (pipeFds[1]);

        if (server < 0)
        {
            close (pipeFds[0]);
            return;
        }

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd readable { pipeFds[0], POLLIN, 0 };

        // Each byte may wait up to 10 seconds; a timeout, a read error, end of file or a newline
        // ends the number.
        while (poll (&readable, 1, 10000) > 0)
        {
            char c = 0;

            if (read (pipeFds[0], &c, 1) != 1 || c == '\n')
                break;

            number += c;
        }

        close (pipeFds[0]);

        // Without Xvfb, an existing DISPLAY is the fallback.
        if (number.empty())
        {
            TearDown();
            return;
        }

        setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    void XvfbDisplay::TearDown()
    {
        if (server <= 0)
            return;

        kill (server, SIGTERM);

        int status = 0;
        while (waitpid (server, &status, 0) < 0 && errno == EINTR) {}

        server = -1;
    }
}

/*
 * Starts a private Xvfb for the test run when a selected test belongs to a registered suite, and
 * points DISPLAY at it. serve() fills the suite set at static initialisation, SetUp() runs before
 * the tests, and stopPrivateServer() kills and reaps the server afterwards. The file-level server
 * pid and privateDisplay flag carry that state between these calls. A failed start leaves DISPLAY
 * as it was.
 */
#include "XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vevodovaru::test
{
    namespace
    {
        // A function-local static, so serve() calls made at static initialisation find the set
        // constructed.
        std::set<std::string>& servedSuites()
        {
            static std::set<std::string> suites;
            return suites;
        }

        bool privateDisplay = false;
        pid_t server = -1;
    }

    bool XvfbDisplay::serve (const char* suite)
    {
        servedSuites().insert (suite);
        return true;
    }

    bool XvfbDisplay::isPrivate() noexcept
    {
        return privateDisplay;
    }

    bool XvfbDisplay::isServedSuiteSelected()
    {
        auto* unitTest = ::testing::UnitTest::GetInstance();

        for (int i = 0; i < unitTest->total_test_suite_count(); ++i)
        {
            const auto* testSuite = unitTest->GetTestSuite (i);

            // Parameterised suites carry their instantiation's name in front.
            std::string name = testSuite->name();

            // A suite named "Scaled/EditorTest" is looked up as "EditorTest".
            if (const auto slash = name.rfind ('/'); slash != std::string::npos)
                name = name.substr (slash + 1);

            if (servedSuites().count (name) == 0)
                continue;

            for (int j = 0; j < testSuite->total_test_count(); ++j)
                if (testSuite->GetTestInfo (j)->should_run())
                    return true;
        }

        return false;
    }

    void XvfbDisplay::SetUp()
    {
        if (! isServedSuiteSelected())
            return;

        int pipeFds[2];

        if (pipe (pipeFds) != 0)
            return;

        server = fork();

        // In the child, Xvfb gets the pipe's write end by descriptor number; if exec fails,
        // _exit(127) closes that end with nothing written.
        if (server == 0)
        {
            // A test program that crashes or is killed takes its server along.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (pipeFds[0]);
            const auto fd = std::to_string (pipeFds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1400x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*> (nullptr));
            _exit (127);
        }

        // The parent closes its own write end; otherwise the read below would never see end of
        // file when the child dies.
        close (pipeFds[1]);

        if (server < 0)
        {
            close (pipeFds[0]);
            return;
        }

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd readable { pipeFds[0], POLLIN, 0 };

        // Reads byte by byte up to a newline; ten seconds of silence, end of file or a poll error
        // ends the loop with whatever was read so far.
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
            stopPrivateServer();
            return;
        }

        setenv ("DISPLAY", (":" + number).c_str(), 1);
        privateDisplay = true;
    }

    void XvfbDisplay::stopPrivateServer()
    {
        if (server <= 0)
            return;

        kill (server, SIGTERM);

        int status = 0;
        // Reaps the server, retrying only on interruption, so no zombie remains.
        while (waitpid (server, &status, 0) < 0 && errno == EINTR) {}

        server = -1;
        privateDisplay = false;
    }

    std::string XvfbDisplay::displayWithoutServer()
    {
        // Tries :900, :901 and so on, returning the first number with neither a socket nor a lock
        // file in /tmp; the loop has no upper bound.
        for (int number = 900;; ++number)
        {
            const auto n = std::to_string (number);

            if (access (("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0 && access (("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0)
                return ":" + n;
        }
    }
}

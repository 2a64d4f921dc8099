#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/ChildProcess.h"
#include "support/XvfbDisplay.h"

#include <cstdlib>

namespace
{
   #if ORNVESK_TESTS_FORGIVE_X_ERRORS
    // Only for the unit tests, which drive the framework's own windows in-process (menus, the
    // editor on the desktop): without a window manager the framework's window-property calls
    // fail with BadAtom, and Xlib's default error handler would end the process; the framework
    // installs a forgiving handler only in stand-alone apps. The hosting tests keep Xlib's default
    // handling, as real hosts do, so that any X error the plug-ins raise ends them. Xlib is loaded
    // at run time, so test programs that never open a window need not link it.
    void installForgivingXErrorHandler()
    {
       #if JUCE_LINUX
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        static juce::DynamicLibrary xlib;

        if (! xlib.open ("libX11.so.6"))
            return;

        if (auto setHandler = reinterpret_cast<SetHandler> (xlib.getFunction ("XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
       #endif
    }
   #endif
}

// Every test runs with HOME pointing at a fresh temporary folder, so that settings files,
// presets and the diagnostics log never touch the real user's folders (and every first run is a
// first run), with the update check pointed at this machine, with a message manager on the test
// thread for timers and asynchronous calls, and, for suites that open real windows, on an X
// server of its own.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/ornvesk-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    // Every plug-in instance starts an update check; in tests it goes to a closed loopback port.
    setenv ("ORNVESK_VERSIONS_URL", "http://127.0.0.1:9/plugin-versions.json", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
       #if ORNVESK_TESTS_FORGIVE_X_ERRORS
        installForgivingXErrorHandler();
       #endif

        if (! vevodovaru::test::runRequestedChildFunction (argc, argv, result))
        {
            ::testing::InitGoogleTest (&argc, argv);
            ::testing::AddGlobalTestEnvironment (new vevodovaru::test::XvfbDisplay());
            result = RUN_ALL_TESTS();
        }
    }

    vevodovaru::test::XvfbDisplay::stopPrivateServer();

    juce::File (home).deleteRecursively();
    return result;
}

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    // Editor tests open real menus and message boxes. Without a window manager some of the
    // framework's window-property calls fail with BadAtom, and Xlib's default error handler ends
    // the process; the framework installs a forgiving handler only in stand-alone apps. Xlib is
    // loaded at run time, so test programs that never open a window need not link it.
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
}

// Every test runs with HOME pointing at a fresh temporary folder, so that settings files,
// presets and the diagnostics log never touch the real user's folders, with the update check
// pointed at this machine, and with a message manager on the test thread for timers and
// asynchronous calls. X errors from windows the tests open are ignored rather than fatal.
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
        installForgivingXErrorHandler();
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}

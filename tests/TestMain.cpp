#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with HOME pointing at a fresh temporary folder, so that settings files,
// presets and the diagnostics log never touch the real user's folders, with the update check
// pointed at this machine, and with a message manager on the test thread for timers and
// asynchronous calls.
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
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}

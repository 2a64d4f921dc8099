#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with HOME pointing at a fresh temporary folder, so that settings files,
// presets and the diagnostics log never touch the real user's folders, and with a message
// manager on the test thread for timers and asynchronous calls.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/ornvesk-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}

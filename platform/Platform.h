#pragma once

#include <juce_core/juce_core.h>

// The few operating-system services the plug-in needs beyond the framework, in one place so that
// a port only touches this file pair.
namespace tamsel::platform
{
    // Per-user application-data folder: the roaming AppData folder on Windows, ~/.config on Linux,
    // ~/Library on macOS. An empty File when the system cannot tell; callers then resolve their
    // child paths against that empty base and carry on.
    juce::File getRoamingAppDataFolder();

    // High-resolution clock used to time audio blocks and the diagnostics' periods.
    juce::int64 getHighResolutionTicks() noexcept;
    juce::int64 getHighResolutionTicksPerSecond() noexcept;
    double getMillisecondCounterHiRes() noexcept;
}

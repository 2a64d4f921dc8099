/*
 * Forwards the operating-system queries declared in the header to the framework's File and Time
 * services, one call each, and keeps no state of its own.
 */
#include "platform/Platform.h"

namespace tamsel::platform
{
    juce::File getRoamingAppDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::int64 getHighResolutionTicks() noexcept
    {
        return juce::Time::getHighResolutionTicks();
    }

    juce::int64 getHighResolutionTicksPerSecond() noexcept
    {
        return juce::Time::getHighResolutionTicksPerSecond();
    }

    double getMillisecondCounterHiRes() noexcept
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
}

#pragma once

#include "services/AudioDiagnostics.h"

namespace vevodovaru
{
    // Reaches the diagnostics' timer work and bookkeeping, so tests drive the one-second ticks
    // themselves instead of waiting for the real timer.
    struct AudioDiagnosticsProbe
    {
        static void stopTimer (AudioDiagnostics& d)   { d.stopTimer(); }
        static void tick (AudioDiagnostics& d)        { d.timerCallback(); }

        // Pretends the current heartbeat period began ms earlier than it did.
        static void agePeriod (AudioDiagnostics& d, double ms)
        {
            const juce::ScopedLock sl (d.logLock);
            d.periodStartMs -= ms;
        }

        static juce::SpinLock& statsLock (AudioDiagnostics& d)  { return d.statsLock; }
        static BlockStats secondStats (AudioDiagnostics& d)     { return d.secondStats; }
        static LiveCapture& capture (AudioDiagnostics& d)       { return d.capture; }

        static juce::String speedSuffix (juce::int64 samples, double seconds, double sampleRate)
        {
            return AudioDiagnostics::speedSuffix (samples, seconds, sampleRate);
        }
    };
}

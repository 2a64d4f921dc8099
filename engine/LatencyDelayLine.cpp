#include "engine/LatencyDelayLine.h"

#include <algorithm>
#include <utility>

namespace vevodovaru
{
    void LatencyDelayLine::prepare (int numChannels, int newDelaySamples)
    {
        delaySamples = std::max (0, newDelaySamples);

        const auto channels = static_cast<size_t> (std::max (0, numChannels));
        const auto length = static_cast<size_t> (std::max (delaySamples, 1));

        // Made afresh rather than resized so no sample from an earlier preparation survives.
        buffers.assign (channels, std::vector<float> (length, 0.0f));
        positions.assign (buffers.size(), 0);
    }

    void LatencyDelayLine::reset() noexcept
    {
        for (auto& buffer : buffers)
            std::fill (buffer.begin(), buffer.end(), 0.0f);

        std::fill (positions.begin(), positions.end(), 0);
    }

    void LatencyDelayLine::process (int channel, float* samples, int numSamples) noexcept
    {
        if (delaySamples == 0 || channel < 0 || channel >= static_cast<int> (buffers.size())
            || samples == nullptr)
            return;

        auto& buffer = buffers[static_cast<size_t> (channel)];
        const auto length = static_cast<int> (buffer.size());
        auto pos = positions[static_cast<size_t> (channel)];

        // Swapping puts the incoming sample in the place of the one that leaves: one buffer of
        // exactly delaySamples slots is all the history needed.
        for (int i = 0; i < numSamples; ++i)
        {
            std::swap (samples[i], buffer[static_cast<size_t> (pos)]);

            if (++pos == length)
                pos = 0;
        }

        positions[static_cast<size_t> (channel)] = pos;
    }
}

#pragma once

#include <vector>

namespace vevodovaru
{
    // Delays audio by a fixed whole number of samples, in place, with one circular buffer per
    // channel. Each channel is a separate call, so the caller chooses which channels are delayed.
    // A sample that enters at time t leaves at t + delay exactly, however the signal is split
    // into calls.
    class LatencyDelayLine
    {
    public:
        // Sizes the line and fills it with silence, discarding whatever it held. A negative delay
        // is taken as 0 (the line then passes audio through); a negative channel count as 0.
        // Allocates: call from prepareToPlay, never from the audio thread.
        void prepare (int numChannels, int delaySamples);

        // Silence in every buffer and every position back at the start, as prepare leaves them;
        // the delay and the channel count stay. Real-time safe: no allocation.
        void reset() noexcept;

        // Delays one channel's samples in place and keeps its position for the next call.
        // Channels outside the prepared range (including negative ones) pass unchanged, as does
        // everything while the delay is 0. Real-time safe: no allocation.
        void process (int channel, float* samples, int numSamples) noexcept;

        int getDelaySamples() const noexcept { return delaySamples; }
        int getNumChannels() const noexcept { return static_cast<int> (buffers.size()); }

    private:
        int delaySamples = 0;
        // Per channel max(delaySamples, 1) samples, so a prepared line always owns storage.
        std::vector<std::vector<float>> buffers;
        // Per channel the slot holding the oldest sample, which is the next to come out.
        std::vector<int> positions;
    };
}

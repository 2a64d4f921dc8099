/*
 * Gives the model interface its base behaviour: a pass-through process, a Reset that stores the
 * rate and buffer size before calling the virtual prewarm, and a generic prewarm that feeds zero
 * blocks through the virtual process.
 */
#include "nam/dsp.h"

#include <algorithm>

namespace nam
{
    DSP::DSP (double expectedSampleRate_) : expectedSampleRate (expectedSampleRate_) {}

    void DSP::process (double** input, double** output, int numFrames)
    {
        if (input == nullptr || output == nullptr || input[0] == nullptr || output[0] == nullptr || numFrames <= 0)
            return;

        // When input and output are the same buffer, the samples are already in place.
        if (input[0] != output[0])
            std::copy (input[0], input[0] + numFrames, output[0]);
    }

    void DSP::Reset (double newSampleRate, int newMaxBufferSize)
    {
        sampleRate = newSampleRate;
        // A size of zero or less becomes 1, so prewarm's block is never empty.
        maxBufferSize = std::max (1, newMaxBufferSize);
        prewarm();
    }

    void DSP::ResetAndPrewarm (double newSampleRate, int newMaxBufferSize)
    {
        Reset (newSampleRate, newMaxBufferSize);
    }

    void DSP::prewarm()
    {
        const int total = PrewarmSamples();
        if (total <= 0)
            return;

        const int block = std::max (1, maxBufferSize);
        std::vector<double> silence ((size_t) block, 0.0);
        double* channel = silence.data();

        // Only whole blocks run, so the count rounds up: 1000 samples in blocks of 512 run 1024.
        for (int done = 0; done < total; done += block)
        {
            // Processing is in place, so the previous block's output is reset to silence first.
            std::fill (silence.begin(), silence.end(), 0.0);
            process (&channel, &channel, block);
        }
    }

    void DSP::SetInputLevel (double level) { inputLevel = { true, static_cast<float> (level) }; }
    void DSP::SetOutputLevel (double level) { outputLevel = { true, static_cast<float> (level) }; }
    void DSP::SetLoudness (double value) { loudness = { true, static_cast<float> (value) }; }
} // namespace nam

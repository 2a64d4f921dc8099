#include "engine/ChorusEngine.h"

#include <algorithm>
#include <cmath>

namespace vevodovaru
{
    namespace
    {
        constexpr float twoPi = 6.2831855f;
        constexpr float minDelayMs = 3.2f;
        constexpr float delaySpanMs = 5.3f;

        // The longest sweep is 8.5 ms; the 8 extra slots keep the oldest interpolation tap
        // (two before the read position) inside the line with room to spare.
        constexpr double maxDelaySeconds = 0.0085;
        constexpr int lineHeadroom = 8;

        constexpr double fallbackSampleRate = 44100.0;
        // Far above any audio rate, and low enough that the line length fits an int comfortably.
        constexpr double maxSampleRate = 10'000'000.0;

        constexpr float inv120 = 1.0f / 120.0f;
        constexpr float inv24 = 1.0f / 24.0f;
        constexpr float inv12 = 1.0f / 12.0f;
    }

    void ChorusEngine::prepare (const juce::dsp::ProcessSpec& spec)
    {
        auto sr = spec.sampleRate;

        if (! std::isfinite (sr) || sr <= 0.0)
            sr = fallbackSampleRate;

        sr = std::min (sr, maxSampleRate);

        sampleRate = sr;
        lfoSampleRate = sr;

        // Not rounded before ceil: 48000 Hz gives ceil (408.00000000000006) + 8 = 417.
        const auto lineLength = static_cast<int> (std::ceil (sr * maxDelaySeconds)) + lineHeadroom;

        // One-pole smoother with a 10 ms time constant. The single-precision 0.01 and the
        // narrowing before the subtraction are deliberate: they fix the coefficient's last bit.
        depthSmoothing = 1.0f - static_cast<float> (std::exp (-1.0 / (sr * static_cast<double> (0.01f))));

        const auto numChannels = static_cast<size_t> (spec.numChannels);
        delayLines.assign (numChannels, std::vector<float> (static_cast<size_t> (lineLength), 0.0f));
        writeIndex.assign (numChannels, 0);
        lowpassState.assign (numChannels, 0.0f);

        reset();
    }

    void ChorusEngine::reset() noexcept
    {
        for (auto& line : delayLines)
            std::fill (line.begin(), line.end(), 0.0f);

        std::fill (writeIndex.begin(), writeIndex.end(), 0);
        std::fill (lowpassState.begin(), lowpassState.end(), 0.0f);

        smoothedDepth = targetDepth;
        lfoPhase = 0.0f;
    }

    void ChorusEngine::process (juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* dry) noexcept
    {
        if (block.getNumChannels() == 0 || delayLines.empty())
            return;

        // A block wider than the preparation keeps its extra channels untouched.
        const auto numChannels = std::min (block.getNumChannels(), delayLines.size());
        const auto numSamples = block.getNumSamples();

        if (dry != nullptr && (dry->getNumChannels() < numChannels || dry->getNumSamples() < numSamples))
            dry = nullptr;

        // A non-finite phase or depth (left by a NaN or infinite rate or depth from the owner)
        // would otherwise stay so for good; restart them so the engine recovers once the
        // targets are sane again. Never taken with finite targets.
        if (! std::isfinite (lfoPhase))
            lfoPhase = 0.0f;

        if (! std::isfinite (smoothedDepth))
            smoothedDepth = 0.0f;

        const auto srFloat = static_cast<float> (sampleRate);

        // Cutoff from the smoothed depth at the start of the call, once per call. c is the centre
        // delay's share of the 5.3 ms span (depth / 2), written the long way to keep its rounding.
        {
            const float c = (smoothedDepth * delaySpanMs * 0.5f + minDelayMs - minDelayMs) / delaySpanMs;
            const float s = c < 0.0f ? 0.0f : std::min (1.0f, c);
            const float cutoff = std::min (0.49f * srFloat, (104000.0f - 35000.0f * s) * 0.5f);
            lowpassCoeff = std::exp (cutoff * (-twoPi) / srFloat);
        }

        const int lineLength = static_cast<int> (delayLines.front().size());
        const auto lineLengthFloat = static_cast<float> (lineLength);
        const float lowpassGain = 1.0f - lowpassCoeff;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const float v = std::sin (lfoPhase * twoPi);

            lfoPhase += static_cast<float> (static_cast<double> (rateHz) / lfoSampleRate);

            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;

            smoothedDepth = (targetDepth - smoothedDepth) * depthSmoothing + smoothedDepth;

            const float delayMs = smoothedDepth * delaySpanMs * 0.5f * (v + 1.0f) + minDelayMs;
            float delaySamples = static_cast<float> (static_cast<double> (delayMs) * 0.001 * sampleRate);

            // Valid targets keep the delay well inside [0, L]. Anything else (NaN, a depth far
            // above 1) is held there so that the wrap below is a single step and the index
            // conversion is defined.
            if (! (delaySamples >= 0.0f))
                delaySamples = 0.0f;
            else if (delaySamples > lineLengthFloat)
                delaySamples = lineLengthFloat;

            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                auto& line = delayLines[ch];
                auto& write = writeIndex[ch];
                float* samples = block.getChannelPointer (ch);

                const float lp = lowpassGain * samples[i] + lowpassCoeff * lowpassState[ch];
                lowpassState[ch] = lp;

                float r = static_cast<float> (write) - delaySamples;

                while (r < 0.0f)
                    r += lineLengthFloat;

                const float f = r - std::floor (r);
                const int n = static_cast<int> (r) % lineLength;

                const float ym2 = line[static_cast<size_t> ((n + lineLength - 2) % lineLength)];
                const float ym1 = line[static_cast<size_t> ((n + lineLength - 1) % lineLength)];
                const float y0  = line[static_cast<size_t> ((n + lineLength) % lineLength)];
                const float y1  = line[static_cast<size_t> ((n + lineLength + 1) % lineLength)];
                const float y2  = line[static_cast<size_t> ((n + lineLength + 2) % lineLength)];
                const float y3  = line[static_cast<size_t> ((n + lineLength + 3) % lineLength)];

                // Lagrange weights for taps at -2..3, each product left to right, then the divisor.
                const float wm2 = -(f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) * inv120;
                const float wm1 = (f + 2.0f) * f * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) * inv24;
                const float w0  = -(f + 2.0f) * (f + 1.0f) * (f - 1.0f) * (f - 2.0f) * (f - 3.0f) * inv12;
                const float w1  = (f + 2.0f) * (f + 1.0f) * f * (f - 2.0f) * (f - 3.0f) * inv12;
                const float w2  = -(f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 3.0f) * inv24;
                const float w3  = (f + 2.0f) * (f + 1.0f) * f * (f - 1.0f) * (f - 2.0f) * inv120;

                const float wet = wm1 * ym1 + wm2 * ym2 + w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3;

                // The taps lie behind the write position, so this write never feeds the read above.
                line[static_cast<size_t> (write)] = lp;
                write = (write + 1) % lineLength;

                samples[i] = dry != nullptr ? dry->getChannelPointer (ch)[i] * 0.5f + wet * 0.5f
                                            : wet;
            }
        }
    }
}

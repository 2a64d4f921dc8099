#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vevodovaru
{
    // Modulated-delay chorus. Every sample is replaced by a low-passed copy of the signal, delayed
    // by a time that a sine LFO sweeps between 3.2 ms and 3.2 + 5.3 x depth ms and read through a
    // 6-point Lagrange interpolator. No feedback and no dry share of its own: the output is the
    // delayed signal alone, or half of it and half of a dry block handed in by the caller.
    //
    // The LFO, the depth smoothing and the delay time are shared by all channels; each channel has
    // its own delay line, write index and low-pass state.
    //
    // The arithmetic (single vs double precision steps, constants, the order of the Lagrange
    // products and sums) is fixed on purpose: builds on every platform give the same samples.
    class ChorusEngine
    {
    public:
        // Sizes and clears the delay lines for the given sample rate and channel count, restarts
        // the LFO at phase 0 and jumps the smoothed depth to targetDepth; rateHz and the low-pass
        // coefficient carry over. A sample rate that is not a positive finite number falls back
        // to 44100 Hz, and rates above 10 MHz are capped, so the line length stays sane.
        // Allocates: call from prepareToPlay, never from the audio thread.
        void prepare (const juce::dsp::ProcessSpec& spec);

        // Back to the state prepare leaves: silent delay lines and low-pass states, write
        // indices at 0, the LFO at phase 0 and the smoothed depth at targetDepth. rateHz and the
        // low-pass coefficient carry over, as in prepare. Real-time safe: no allocation.
        void reset() noexcept;

        // Processes the block in place. With a dry view, channel c of the block becomes half the
        // chorus signal and half channel c of the dry view; without one, the chorus signal alone.
        //  - Does nothing for a block without channels or an engine prepared for no channels.
        //  - Channels beyond the prepared count are left untouched (never written out of bounds).
        //  - A dry view with fewer channels or samples than the part of the block processed is
        //    ignored (chorus signal only) rather than read past its end.
        // Real-time safe: no allocation, no locks.
        void process (juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* dry) noexcept;

        // Read access for tests and diagnostics.
        double getSampleRate() const noexcept { return sampleRate; }
        float getLfoPhase() const noexcept { return lfoPhase; }
        float getSmoothedDepth() const noexcept { return smoothedDepth; }
        float getDepthSmoothing() const noexcept { return depthSmoothing; }
        float getLowpassCoeff() const noexcept { return lowpassCoeff; }
        int getLineLength() const noexcept { return delayLines.empty() ? 0 : static_cast<int> (delayLines.front().size()); }
        int getNumChannels() const noexcept { return static_cast<int> (delayLines.size()); }

        // Members in their declaration order; only the two targets are the owner's to write.
    private:
        double lfoSampleRate = 44100.0;
        float lfoPhase = 0.0f; // cycles, in [0, 1)

    public:
        // LFO frequency in Hz (0.3 to 3.0); written by the owner before each process call and
        // applied from the next sample on, unsmoothed.
        float rateHz = 0.5f;

    private:
        double sampleRate = 44100.0;
        float smoothedDepth = 0.5f;

    public:
        // Depth asked for, 0 to 1; written by the owner before each process call. The delay
        // follows it through a one-pole smoother with a 10 ms time constant.
        float targetDepth = 0.5f;

    private:
        float depthSmoothing = 0.0f;
        std::vector<std::vector<float>> delayLines;
        std::vector<int> writeIndex;
        std::vector<float> lowpassState;
        float lowpassCoeff = 0.0f;
    };
}

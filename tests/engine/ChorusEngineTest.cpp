/*
 * Checks ChorusEngine, which passes each prepared channel through a one-pole low-pass into a delay
 * line read with 6-point Lagrange interpolation. The delay is swept by one sine LFO and a smoothed
 * depth that all channels share. prepare sizes the lines from the sample rate and sets the
 * smoothed depth to targetDepth. process advances phase and depth per sample, sets the low-pass
 * coefficient from the smoothed depth at each call, even an empty one, and can mix a dry view half
 * and half. Double-precision references check the output sample by sample; other cases cover
 * splitting, reset, bad input and allocation.
 */
#include "engine/ChorusEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

using vevodovaru::ChorusEngine;

namespace
{
    using Channels = std::vector<std::vector<float>>;

    // The 512 maximum block size is not a limit these tests keep: calls of 4095 and 6000 samples
    // also occur.
    juce::dsp::ProcessSpec makeSpec (double sampleRate, int numChannels)
    {
        return { sampleRate, 512u, static_cast<juce::uint32> (numChannels) };
    }

    std::vector<float> noise (size_t numSamples, unsigned seed, float amplitude = 1.0f)
    {
        return vevodovaru::test::uniformNoise (numSamples, seed, amplitude);
    }

    // A seed of 1234 plus the channel index gives each channel its own reproducible noise.
    Channels noiseChannels (size_t numChannels, size_t numSamples)
    {
        Channels c;

        for (size_t ch = 0; ch < numChannels; ++ch)
            c.push_back (noise (numSamples, 1234u + static_cast<unsigned> (ch)));

        return c;
    }

    std::vector<float*> pointers (Channels& channels)
    {
        std::vector<float*> p;

        for (auto& ch : channels)
            p.push_back (ch.data());

        return p;
    }

    // Runs the engine in place over `audio` in consecutive calls of the given sizes (cycled until
    // done), with the matching stretch of `dry` when given.
    void run (ChorusEngine& engine, Channels& audio, const std::vector<size_t>& callSizes, Channels* dry = nullptr)
    {
        auto audioPtrs = pointers (audio);
        const auto numSamples = audio.empty() ? size_t (0) : audio.front().size();
        juce::dsp::AudioBlock<float> whole (audioPtrs.data(), audioPtrs.size(), numSamples);

        std::vector<float*> dryPtrs;
        juce::dsp::AudioBlock<float> dryWhole;

        if (dry != nullptr)
        {
            dryPtrs = pointers (*dry);
            dryWhole = juce::dsp::AudioBlock<float> (dryPtrs.data(), dryPtrs.size(), dry->front().size());
        }

        size_t pos = 0;

        for (size_t call = 0; pos < numSamples; ++call)
        {
            // Sizes are cycled and the last call is cut to what remains. A zero size makes an
            // empty call that does not advance pos, so the loop ends only if callSizes holds a
            // nonzero size.
            const auto n = std::min (callSizes[call % callSizes.size()], numSamples - pos);
            auto block = whole.getSubBlock (pos, n);
            auto dryBlock = dry != nullptr ? dryWhole.getSubBlock (pos, n) : juce::dsp::AudioBlock<float>();
            // The sub-blocks share memory with audio, so the engine's in-place output lands in the
            // caller's vectors.
            engine.process (block, dry != nullptr ? &dryBlock : nullptr);
            pos += n;
        }
    }

    // A block with channels but zero samples: the per-call work such as the low-pass coefficient
    // runs, while phase and depth do not move.
    void processEmpty (ChorusEngine& engine, size_t numChannels)
    {
        Channels audio (numChannels, std::vector<float> (1, 0.0f));
        auto ptrs = pointers (audio);
        juce::dsp::AudioBlock<float> block (ptrs.data(), numChannels, 0);
        engine.process (block, nullptr);
    }

    // exp(-2π fc / sr) in single precision, with 6.2831855f as float 2π, so exact comparisons
    // against getLowpassCoeff make sense.
    float expectedCoeff (float cutoffHz, double sampleRate)
    {
        const auto sr = static_cast<float> (sampleRate);
        return std::exp (cutoffHz * -6.2831855f / sr);
    }

    // Textbook Lagrange weight of the tap at position k (of -2..3), evaluated at t.
    double lagrangeWeight (int k, double t)
    {
        // The product over j ≠ k of (t − j)/(k − j) is 1 at t = k and 0 at the other five tap
        // positions.
        double w = 1.0;

        for (int j = -2; j <= 3; ++j)
            if (j != k)
                w *= (t - j) / static_cast<double> (k - j);

        return w;
    }
}

//==============================================================================
struct RateCase
{
    double sampleRate;
    int lineLength;
    float cutoffHz;
};

// Gives readable parameter text in gtest output.
std::ostream& operator<< (std::ostream& os, const RateCase& c)
{
    return os << c.sampleRate << " Hz";
}

class ChorusEngineRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (ChorusEngineRate, LineLengthAndCutoffAtDepthsWhereCutoffIsFixed)
{
    const auto& c = GetParam();

    // 96 kHz keeps 0.49 x sr only up to a depth of about 0.567.
    const std::vector<float> depths = c.sampleRate > 90000.0 ? std::vector<float> { 0.0f, 0.3f, 0.56f }
                                                             : std::vector<float> { 0.0f, 0.5f, 1.0f };
    for (const float depth : depths)
    {
        SCOPED_TRACE (depth);
        ChorusEngine engine;
        engine.targetDepth = depth;
        // targetDepth is set before prepare, so the smoothed depth starts exactly at that target.
        engine.prepare (makeSpec (c.sampleRate, 2));

        // At 44100 Hz the length is ceil(44100 × 0.0085) + 8 = 375 + 8 = 383, the same form the
        // huge-rate case checks.
        EXPECT_EQ (engine.getLineLength(), c.lineLength);
        EXPECT_EQ (engine.getNumChannels(), 2);
        EXPECT_EQ (engine.getSmoothedDepth(), depth);

        processEmpty (engine, 2);
        // The coefficient is set by the first process call, here an empty one. Each listed cutoff
        // is 0.49 × sr, for example 23520 Hz at 48 kHz.
        EXPECT_EQ (engine.getLowpassCoeff(), expectedCoeff (c.cutoffHz, c.sampleRate));
    }
}

TEST_P (ChorusEngineRate, DepthSmoothingHasTenMillisecondTimeConstant)
{
    const auto sr = GetParam().sampleRate;
    ChorusEngine engine;
    engine.targetDepth = 0.0f;
    engine.prepare (makeSpec (sr, 1));

    // exp() is narrowed to single precision before 1 - exp(), so only about 7 digits survive.
    EXPECT_NEAR (engine.getDepthSmoothing(), 1.0 - std::exp (-1.0 / (sr * 0.01)), 1e-7);

    // After one time constant the step has covered 1 - 1/e, after five about 99.3 %.
    engine.targetDepth = 1.0f;
    // τ rounds sr × 0.01 to whole samples, for example 441 at 44100 Hz. The 2e-3 tolerance absorbs
    // the discrete per-sample steps.
    const auto tau = static_cast<size_t> (std::lround (sr * 0.01));
    Channels audio (1, std::vector<float> (tau, 0.0f));
    run (engine, audio, { 64 });
    EXPECT_NEAR (engine.getSmoothedDepth(), 1.0 - std::exp (-1.0), 2e-3);

    Channels more (1, std::vector<float> (4 * tau, 0.0f));
    run (engine, more, { 64 });
    EXPECT_NEAR (engine.getSmoothedDepth(), 1.0 - std::exp (-5.0), 2e-3);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, ChorusEngineRate,
                          ::testing::Values (RateCase { 44100.0, 383, 21609.0f },
                                             RateCase { 48000.0, 417, 23520.0f },
                                             RateCase { 96000.0, 825, 47040.0f }),
                          [] (const auto& info) { return std::to_string (static_cast<int> (info.param.sampleRate)); });

TEST (ChorusEngine, DepthSmoothingCoefficientAt48k)
{
    ChorusEngine engine;
    engine.prepare (makeSpec (48000.0, 1));
    // 1 − exp(−1/480) ≈ 1/480 − 1/(2 × 480²) ≈ 0.0020812.
    EXPECT_NEAR (engine.getDepthSmoothing(), 0.0020812f, 1e-7f);
}

TEST (ChorusEngine, CutoffAt96kFollowsDepthAboveAbout0567)
{
    struct Case { float depth; float cutoffHz; };
    // Above the crossover the cutoffs lie on 52000 − 8750 × depth Hz, e.g. 43250 at depth 1 and
    // 47012.5 at 0.57. That line meets 47040 at depth (52000 − 47040)/8750 ≈ 0.5669, so 0.566
    // still gets 0.49 × sr.
    const Case cases[] { { 0.0f, 47040.0f }, { 0.5f, 47040.0f }, { 0.566f, 47040.0f }, { 0.57f, 47012.5f },
                         { 0.75f, 45437.5f }, { 1.0f, 43250.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        ChorusEngine engine;
        engine.targetDepth = c.depth;
        engine.prepare (makeSpec (96000.0, 1));
        processEmpty (engine, 1);
        const float expected = expectedCoeff (c.cutoffHz, 96000.0);
        EXPECT_NEAR (engine.getLowpassCoeff(), expected, expected * 1e-5f);
    }
}

TEST (ChorusEngine, CutoffUsesSmoothedDepthNotTarget)
{
    ChorusEngine engine;
    engine.targetDepth = 0.0f;
    engine.prepare (makeSpec (96000.0, 1));

    // The target jumps to 1 after prepare, but an empty block moves no sample. The smoothed depth
    // is still 0, so the cutoff stays at 47040 Hz rather than the 43250 Hz that depth 1 would
    // give.
    engine.targetDepth = 1.0f;
    processEmpty (engine, 1);
    EXPECT_EQ (engine.getLowpassCoeff(), expectedCoeff (47040.0f, 96000.0));
    EXPECT_EQ (engine.getSmoothedDepth(), 0.0f);
}

//==============================================================================
TEST (ChorusEngine, OutputIsSilentUntilTapsReachWrittenSlotsAfterEveryPrepare)
{
    ChorusEngine engine;
    engine.rateHz = 2.0f;
    engine.targetDepth = 0.0f;

    for (int preparation = 0; preparation < 2; ++preparation)
    {
        SCOPED_TRACE (preparation);
        // Each prepare must clear the lines again, or the second pass would read the first pass's
        // loud noise.
        engine.prepare (makeSpec (48000.0, 2));

        // Loud input right away: at D = 153.6 samples the six taps stay on unwritten slots for
        // the first 151 samples.
        Channels audio { noise (400, 7u, 10.0f), noise (400, 8u, 10.0f) };
        // 100 + 51 ends exactly before the first audible sample, so the silent stretch must hold
        // across the call boundary.
        run (engine, audio, { 100, 51, 249 });

        for (const auto& channel : audio)
        {
            // The newest tap sits at base + 3, i.e. 154 − 3 = 151 samples back, so sample i reads
            // written data only from i = 151.
            for (size_t i = 0; i < 151; ++i)
                ASSERT_EQ (channel[i], 0.0f) << "sample " << i;

            EXPECT_NE (channel[151], 0.0f);
        }
    }
}

TEST (ChorusEngine, ZeroDepthIsLowPassedInputDelayedBy153Point6Samples)
{
    ChorusEngine engine;
    engine.rateHz = 3.0f; // irrelevant at depth 0
    engine.targetDepth = 0.0f;
    engine.prepare (makeSpec (48000.0, 1));

    const auto input = noise (3000, 99u);
    Channels audio { input };
    run (engine, audio, { 512, 77 });

    // Straightforward reference in double precision: one-pole low-pass at 0.49 x 48 kHz, then a
    // 6-point Lagrange read 153.6 samples back (base 154 samples back, fraction 0.4).
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 23520.0 / 48000.0);
    std::vector<double> lp (input.size());
    double state = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
        lp[i] = state = (1.0 - a) * input[i] + a * state;

    // Indices before the start read 0, like the engine's cleared line.
    auto lpAt = [&lp] (long idx) { return idx < 0 ? 0.0 : lp[static_cast<size_t> (idx)]; };

    for (size_t i = 0; i < input.size(); ++i)
    {
        double expected = 0.0;

        for (int k = -2; k <= 3; ++k)
            expected += lagrangeWeight (k, 0.4) * lpAt (static_cast<long> (i) - 154 + k);

        // The 1e-4 tolerance covers the engine's float arithmetic against this double reference.
        ASSERT_NEAR (audio[0][i], expected, 1e-4) << "sample " << i;
    }
}

// At a steady depth the delay follows 3.2 + 5.3 x depth x (1 + sin) / 2 ms of the LFO phase the
// sample starts with. The phase is taken from the engine sample by sample, so the reference
// checks the sweep and the interpolation, not the float accumulation of the phase.
TEST (ChorusEngine, SteadyDepthSweepsDelayFromLfoPhase)
{
    constexpr double sr = 48000.0;
    constexpr double depth = 0.7;
    ChorusEngine engine;
    engine.rateHz = 3.0f;
    engine.targetDepth = static_cast<float> (depth);
    engine.prepare (makeSpec (sr, 1));

    const auto input = noise (17000, 11u); // a full LFO cycle at 3 Hz and then some
    std::vector<float> output (input.size());
    std::vector<double> phases (input.size());

    // One sample per call lets getLfoPhase report the phase each sample starts with.
    for (size_t i = 0; i < input.size(); ++i)
    {
        phases[i] = engine.getLfoPhase();
        Channels one { { input[i] } };
        run (engine, one, { 1 });
        output[i] = one[0][0];
    }

    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 23520.0 / sr);
    std::vector<double> lp (input.size());
    double state = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
        lp[i] = state = (1.0 - a) * input[i] + a * state;

    auto lpAt = [&lp] (long idx) { return idx < 0 ? 0.0 : lp[static_cast<size_t> (idx)]; };
    double shortest = 1.0e9, longest = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        const double v = std::sin (2.0 * juce::MathConstants<double>::pi * phases[i]);
        // sin = −1 gives the 3.2 ms floor, 153.6 samples at 48 kHz. sin = +1 adds 5.3 × 0.7 = 3.71
        // ms, 331.68 samples in all.
        const double delay = (3.2 + 5.3 * depth * 0.5 * (v + 1.0)) * 0.001 * sr;
        shortest = std::min (shortest, delay);
        longest = std::max (longest, delay);

        // base is the floor of the read position, so the fraction lies in [0, 1) and the taps run
        // from base − 2 to base + 3.
        const double t = static_cast<double> (i) - delay;
        const auto base = static_cast<long> (std::floor (t));
        double expected = 0.0;

        for (int k = -2; k <= 3; ++k)
            expected += lagrangeWeight (k, t - static_cast<double> (base)) * lpAt (base + k);

        ASSERT_NEAR (output[i], expected, 3e-4) << "sample " << i;
    }

    // The sweep covered its whole range: 3.2 ms to 3.2 + 5.3 x 0.7 ms.
    EXPECT_NEAR (shortest, 153.6, 0.01);
    EXPECT_NEAR (longest, (3.2 + 5.3 * depth) * 48.0, 0.01);
}

TEST (ChorusEngine, DryViewIsMixedHalfAndHalf)
{
    // Silence on the block, a constant on the dry view: half the constant, from the first sample.
    {
        ChorusEngine engine;
        engine.prepare (makeSpec (48000.0, 2));
        Channels audio (2, std::vector<float> (1000, 0.0f));
        Channels dry (2, std::vector<float> (1000, 0.8f));
        run (engine, audio, { 256 }, &dry);

        for (const auto& channel : audio)
            for (const float x : channel)
                ASSERT_EQ (x, 0.4f);
    }

    // With signal on both: exactly dry / 2 + wet / 2, wet being what the engine gives without dry.
    {
        ChorusEngine withDry, wetOnly;

        for (auto* e : { &withDry, &wetOnly })
        {
            e->rateHz = 1.3f;
            e->targetDepth = 0.9f;
            e->prepare (makeSpec (48000.0, 2));
        }

        auto audio = noiseChannels (2, 2000);
        auto wet = audio;
        Channels dry { noise (2000, 55u), noise (2000, 56u) };
        run (withDry, audio, { 300 }, &dry);
        // Both engines share every setting, so wet is the chorus part the dry-mixing engine
        // produced.
        run (wetOnly, wet, { 300 });

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < 2000; ++i)
                ASSERT_EQ (audio[ch][i], dry[ch][i] * 0.5f + wet[ch][i] * 0.5f) << "channel " << ch << ", sample " << i;
    }
}

TEST (ChorusEngine, DryViewSmallerThanBlockIsIgnored)
{
    // A dry view with fewer channels or fewer samples than the block is not used at all, so the
    // output must equal the wet-only run.
    struct Case { size_t dryChannels; size_t drySamples; };

    for (const auto& c : { Case { 1, 512 }, Case { 2, 100 } })
    {
        SCOPED_TRACE (::testing::Message() << c.dryChannels << " x " << c.drySamples);
        ChorusEngine withDry, wetOnly;
        withDry.prepare (makeSpec (48000.0, 2));
        wetOnly.prepare (makeSpec (48000.0, 2));

        auto audio = noiseChannels (2, 512);
        auto wet = audio;
        Channels dry (c.dryChannels, std::vector<float> (c.drySamples, 1.0f));
        auto dryPtrs = pointers (dry);
        juce::dsp::AudioBlock<float> dryBlock (dryPtrs.data(), c.dryChannels, c.drySamples);

        auto ptrs = pointers (audio);
        juce::dsp::AudioBlock<float> block (ptrs.data(), 2, 512);
        withDry.process (block, &dryBlock);
        run (wetOnly, wet, { 512 });

        EXPECT_EQ (audio, wet);
    }
}

// One LFO and depth for all channels, separate lines and low-pass states: each channel of a
// stereo run equals a mono run of that channel alone.
TEST (ChorusEngine, ChannelsShareModulationButNotState)
{
    // Two mono engines fed one channel each serve as reference for the stereo engine's channels.
    ChorusEngine stereo, left, right;

    for (auto* e : { &stereo, &left, &right })
    {
        e->rateHz = 2.2f;
        e->targetDepth = 1.0f;
        e->prepare (makeSpec (48000.0, e == &stereo ? 2 : 1));
    }

    auto audio = noiseChannels (2, 3000);
    Channels l { audio[0] }, r { audio[1] };
    run (stereo, audio, { 480 });
    run (left, l, { 480 });
    run (right, r, { 480 });

    EXPECT_EQ (audio[0], l[0]);
    EXPECT_EQ (audio[1], r[0]);
}

TEST (ChorusEngine, ChannelsBeyondPreparedCountAreLeftUntouched)
{
    // wide is prepared for one channel but receives a three-channel block, so channels 1 and 2
    // must come back unchanged.
    ChorusEngine wide, mono;
    wide.prepare (makeSpec (48000.0, 1));
    mono.prepare (makeSpec (48000.0, 1));

    auto audio = noiseChannels (3, 1000);
    const auto original = audio;
    Channels first { audio[0] };
    run (wide, audio, { 200 });
    run (mono, first, { 200 });

    EXPECT_EQ (audio[0], first[0]);
    EXPECT_EQ (audio[1], original[1]);
    EXPECT_EQ (audio[2], original[2]);
}

//==============================================================================
TEST (ChorusEngine, NothingHappensWithoutChannelsOrPreparation)
{
    struct Case { const char* name; int preparedChannels; size_t blockChannels; };
    // −1 marks the case with no prepare call.
    const Case cases[] { { "unprepared", -1, 2 }, { "block without channels", 2, 0 }, { "prepared for no channels", 0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChorusEngine engine;
        engine.targetDepth = 0.2f;

        if (c.preparedChannels >= 0)
            engine.prepare (makeSpec (96000.0, c.preparedChannels));

        engine.targetDepth = 0.9f; // would move the smoothed depth if any sample ran
        auto audio = noiseChannels (c.blockChannels, 256);
        const auto original = audio;
        auto ptrs = pointers (audio);
        juce::dsp::AudioBlock<float> block (ptrs.data(), c.blockChannels, 256);
        engine.process (block, nullptr);

        EXPECT_EQ (audio, original);
        // Coefficient and phase stay 0: nothing runs, not even the per-call coefficient update.
        EXPECT_EQ (engine.getLowpassCoeff(), 0.0f);
        EXPECT_EQ (engine.getLfoPhase(), 0.0f);
        // An unprepared engine reports 0.5, the value before any prepare sets it to targetDepth.
        EXPECT_EQ (engine.getSmoothedDepth(), c.preparedChannels >= 0 ? 0.2f : 0.5f);
    }
}

TEST (ChorusEngine, BlockWithoutSamplesOnlyRecomputesLowpassCoeff)
{
    ChorusEngine engine;
    engine.targetDepth = 0.3f;
    engine.prepare (makeSpec (48000.0, 2));
    engine.targetDepth = 1.0f;

    processEmpty (engine, 2);
    EXPECT_EQ (engine.getLowpassCoeff(), expectedCoeff (23520.0f, 48000.0));
    EXPECT_EQ (engine.getLfoPhase(), 0.0f);
    EXPECT_EQ (engine.getSmoothedDepth(), 0.3f);

    // Lines and write positions untouched too: the silent start is still 151 samples long.
    engine.targetDepth = 0.0f;
    // A second prepare followed by an empty block must leave the lines cleared, so the silent
    // start is still 151 samples.
    engine.prepare (makeSpec (48000.0, 1));
    processEmpty (engine, 1);
    Channels audio { noise (200, 3u) };
    run (engine, audio, { 200 });

    for (size_t i = 0; i < 151; ++i)
        ASSERT_EQ (audio[0][i], 0.0f) << "sample " << i;
}

// Consecutive blocks join without a seam: any split of the signal gives the same samples as
// one call, while the depth is still gliding and at a rate where the cutoff depends on it.
TEST (ChorusEngine, SplittingIntoBlocksGivesIdenticalSamples)
{
    struct Case { double sampleRate; float startDepth; float depth; };
    // At 96 kHz depth 0.9 sits where the cutoff depends on depth; at 48 kHz the depth glides from
    // 0.1 to 0.8.
    const Case rates[] { { 48000.0, 0.1f, 0.8f }, { 96000.0, 0.9f, 0.9f } };
    // The splits include single samples, a zero-length call, and 4095, whose second call is cut to
    // the 1905 samples left.
    const std::vector<std::vector<size_t>> splits { { 1 }, { 1, 511 }, { 100, 200, 212 }, { 37, 0, 64 }, { 4095 } };

    for (const auto& rate : rates)
    {
        ChorusEngine reference;
        reference.rateHz = 2.7f;
        reference.targetDepth = rate.startDepth;
        reference.prepare (makeSpec (rate.sampleRate, 2));
        reference.targetDepth = rate.depth;

        const auto input = noiseChannels (2, 6000);
        auto expected = input;
        Channels dry { noise (6000, 77u), noise (6000, 78u) };
        // One call over all 6000 samples gives the reference the splits must match.
        run (reference, expected, { 6000 }, &dry);

        for (const auto& split : splits)
        {
            SCOPED_TRACE (::testing::Message() << rate.sampleRate << " Hz, split " << ::testing::PrintToString (split));
            ChorusEngine engine;
            engine.rateHz = 2.7f;
            engine.targetDepth = rate.startDepth;
            engine.prepare (makeSpec (rate.sampleRate, 2));
            engine.targetDepth = rate.depth;

            auto audio = input;
            run (engine, audio, split, &dry);
            EXPECT_EQ (audio, expected);
            EXPECT_EQ (engine.getLfoPhase(), reference.getLfoPhase());
            EXPECT_EQ (engine.getSmoothedDepth(), reference.getSmoothedDepth());
        }
    }
}

// A host's reset puts the engine where prepare leaves it: silent lines, LFO at phase 0, the
// smoothed depth at the target of the moment; from then on it sounds like an engine just prepared
// with those targets. Nothing is allocated.
TEST (ChorusEngine, ResetReturnsToThePreparedState)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        ChorusEngine engine;
        engine.rateHz = 2.3f;
        engine.targetDepth = 0.2f;
        engine.prepare (makeSpec (sampleRate, 2));
        auto loud = noiseChannels (2, 3000);
        run (engine, loud, { 512 });

        // The target changes before reset, so reset must adopt 0.7, not the 0.2 the engine was
        // prepared with.
        engine.targetDepth = 0.7f;
        {
            vevodovaru::test::AllocationCounter counter;
            engine.reset();
            EXPECT_EQ (counter.count(), 0u);
        }
        EXPECT_EQ (engine.getLfoPhase(), 0.0f);
        EXPECT_EQ (engine.getSmoothedDepth(), 0.7f);
        EXPECT_EQ (engine.getLineLength(), sampleRate < 50000.0 ? 383 : 825);

        ChorusEngine fresh;
        fresh.rateHz = 2.3f;
        fresh.targetDepth = 0.7f;
        fresh.prepare (makeSpec (sampleRate, 2));

        auto a = noiseChannels (2, 2000);
        auto b = a;
        Channels dry { noise (2000, 5u), noise (2000, 6u) };
        run (engine, a, { 300 }, &dry);
        run (fresh, b, { 300 }, &dry);
        // Matching a freshly prepared engine shows reset cleared the lines and the low-pass
        // states.
        EXPECT_EQ (a, b);
    }

    ChorusEngine unprepared;
    // reset on an unprepared engine must not create channels.
    unprepared.reset();
    EXPECT_EQ (unprepared.getNumChannels(), 0);
}

TEST (ChorusEngine, RateChangeActsAtNextSampleWithoutPhaseJump)
{
    ChorusEngine engine;
    engine.rateHz = 0.5f;
    engine.prepare (makeSpec (48000.0, 1));

    Channels audio { noise (1000, 5u) };
    run (engine, audio, { 1000 });
    const float before = engine.getLfoPhase();
    // 1000 samples × 0.5 Hz / 48000 Hz ≈ 0.0104 of a cycle.
    EXPECT_NEAR (before, 1000.0 * 0.5 / 48000.0, 1e-5);

    engine.rateHz = 3.0f;
    Channels one { { 0.25f } };
    run (engine, one, { 1 });
    // The next step already uses the new rate: the phase grows by 3/48000 from where it was, with
    // no jump.
    EXPECT_EQ (engine.getLfoPhase(), before + static_cast<float> (3.0 / 48000.0));
}

TEST (ChorusEngine, LfoPhaseWrapsIntoUnitInterval)
{
    ChorusEngine engine;
    engine.rateHz = 3.0f;
    engine.prepare (makeSpec (48000.0, 1));

    // 50000 samples at 48 kHz are about 1.042 s, or 3.125 cycles at 3 Hz, so exactly three wraps.
    int wraps = 0;
    float previous = engine.getLfoPhase();

    for (int i = 0; i < 50000; ++i)
    {
        Channels one { { 0.0f } };
        run (engine, one, { 1 });
        const float phase = engine.getLfoPhase();
        ASSERT_GE (phase, 0.0f);
        ASSERT_LT (phase, 1.0f);
        // A drop in phase marks one wrap.
        wraps += phase < previous ? 1 : 0;
        previous = phase;
    }

    EXPECT_EQ (wraps, 3); // 3 Hz for a little over one second
}

//==============================================================================
TEST (ChorusEngine, UnusableSampleRateFallsBackTo44100)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Zero, negative and non-finite rates all fall back to 44100 Hz and its 383-sample line.
    for (const double sr : { 0.0, -48000.0, nan, inf, -inf })
    {
        SCOPED_TRACE (sr);
        ChorusEngine engine;
        engine.prepare (makeSpec (sr, 1));
        EXPECT_EQ (engine.getSampleRate(), 44100.0);
        EXPECT_EQ (engine.getLineLength(), 383);
    }

    ChorusEngine huge;
    huge.prepare (makeSpec (1.0e12, 1));
    // Rates above 1e7 are clamped to 1e7, giving a line of 85000 + 8 = 85008 samples.
    EXPECT_EQ (huge.getSampleRate(), 1.0e7);
    EXPECT_EQ (huge.getLineLength(), static_cast<int> (std::ceil (1.0e7 * 0.0085)) + 8);
}

// Targets outside their ranges (a host sending NaN, a depth far above 1) keep the output finite,
// and the engine recovers once the targets are sane again.
TEST (ChorusEngine, OutOfRangeTargetsKeepOutputFiniteAndRecover)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float rate; float depth; };

    for (const auto& c : { Case { nan, 0.5f }, Case { inf, 0.5f }, Case { 1.0f, nan }, Case { 1.0f, inf }, Case { 1.0f, 500.0f }, Case { 1.0f, -3.0f } })
    {
        SCOPED_TRACE (::testing::Message() << "rate " << c.rate << ", depth " << c.depth);
        ChorusEngine engine;
        engine.prepare (makeSpec (48000.0, 2));
        engine.rateHz = c.rate;
        engine.targetDepth = c.depth;

        auto audio = noiseChannels (2, 2000);
        run (engine, audio, { 512 });

        for (const auto& channel : audio)
            for (const float x : channel)
                ASSERT_TRUE (std::isfinite (x));

        // With sane targets again, the smoothed depth must be finite and the phase back in [0, 1).
        engine.rateHz = 1.0f;
        engine.targetDepth = 0.5f;
        auto after = noiseChannels (2, 2000);
        run (engine, after, { 512 });

        EXPECT_TRUE (std::isfinite (engine.getSmoothedDepth()));
        EXPECT_GE (engine.getLfoPhase(), 0.0f);
        EXPECT_LT (engine.getLfoPhase(), 1.0f);

        for (const auto& channel : after)
            for (const float x : channel)
                ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (ChorusEngine, ProcessAllocatesNothing)
{
    ChorusEngine engine;
    engine.prepare (makeSpec (48000.0, 2));
    auto audio = noiseChannels (2, 512);
    Channels dry = noiseChannels (2, 512);
    auto ptrs = pointers (audio);
    auto dryPtrs = pointers (dry);
    juce::dsp::AudioBlock<float> block (ptrs.data(), 2, 512);
    juce::dsp::AudioBlock<float> dryBlock (dryPtrs.data(), 2, 512);

    // The counter covers one call with a dry view and one without.
    vevodovaru::test::AllocationCounter counter;
    engine.process (block, &dryBlock);
    engine.process (block, nullptr);
    EXPECT_EQ (counter.count(), 0u);
}

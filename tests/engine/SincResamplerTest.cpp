#include <gtest/gtest.h>

#include "engine/SincResampler.h"
#include "support/TestSignals.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using vevodovaru::besselI0;
using vevodovaru::SincResampler;
using vevodovaru::test::uniformNoise;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The converter set-ups the model bank uses, and a same-rate one.
    struct Setup
    {
        const char* label;
        double inRate, outRate;
        int halfTaps;
        double cutoffHz;
        int maxBlock;
    };

    const Setup setups[] = {
        { "Same48k", 48000.0, 48000.0, 48, 22920.0, 512 },
        { "Up44k1", 44100.0, 48000.0, 44, 21057.75, 512 },
        { "Down44k1", 48000.0, 44100.0, 48, 21057.75, 566 },
        { "Up96k", 96000.0, 48000.0, 96, 22920.0, 512 },
        { "Down96k", 48000.0, 96000.0, 48, 22920.0, 264 },
    };

    // Further set-ups for the arithmetic: the other ways the weights and sums are organised
    // (four fixed phases, a step of four, fixed phases that do not fit the lanes, a group count
    // without a compiled shape, an odd half length) and the fewest taps.
    const Setup moreSetups[] = {
        { "Up88k2", 88200.0, 48000.0, 88, 22920.0, 512 },
        { "Up192k", 192000.0, 48000.0, 192, 22920.0, 512 },
        { "Down192k", 48000.0, 192000.0, 48, 22920.0, 136 },
        { "Up72k", 72000.0, 48000.0, 72, 22920.0, 512 },
        { "Odd45", 44100.0, 48000.0, 45, 21057.75, 300 },
        { "TwoTaps", 48000.0, 44100.0, 2, 21057.75, 64 },
    };

    SincResampler makeResampler (const Setup& s)
    {
        SincResampler r;
        r.init (s.inRate, s.outRate, s.halfTaps, s.cutoffHz, 8.6, s.maxBlock);
        return r;
    }

    // The converter's formula written the straightforward way: every output's weights by the
    // table lookup in single precision, and one double-precision sum over the taps from the
    // oldest to the newest. Positions, output counts and the start-up history follow the same
    // rules as the converter; it keeps the whole input, so there is no ring to wrap.
    class StraightforwardResampler
    {
    public:
        explicit StraightforwardResampler (const SincResampler& converter)
            : table (converter.table), halfTaps (converter.halfTaps), step (converter.step),
              readPos (converter.readPos), history ((size_t) (2 * converter.halfTaps), 0.0f)
        {
        }

        // The sums before their narrowing to single precision.
        std::vector<double> process (const std::vector<float>& input)
        {
            history.insert (history.end(), input.begin(), input.end());
            std::vector<double> out;

            for (;;)
            {
                const auto i = (std::int64_t) std::floor (readPos);
                if (i + halfTaps >= (std::int64_t) history.size())
                    return out;

                const double f = readPos - (double) i;
                double acc = 0.0;

                for (int k = 1 - halfTaps; k <= halfTaps; ++k)
                {
                    const double d = std::abs (f - k) * 512.0;
                    const auto j = (size_t) d;
                    const float g = (float) (d - (double) j) * (table[j + 1] - table[j]) + table[j];
                    acc += (double) g * (double) history[(size_t) (i + k)];
                }

                out.push_back (acc);
                readPos = step + readPos;
            }
        }

        const std::vector<float>& table;
        const int halfTaps;
        const double step;
        double readPos;
        std::vector<float> history;
    };

    // Within 1e-9 of the straightforward sum before the narrowing: the output is what some
    // value at most 1e-9 away from that sum narrows to.
    ::testing::AssertionResult closeToStraightforward (const std::vector<float>& actual, const std::vector<double>& expected)
    {
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure() << actual.size() << " outputs, " << expected.size() << " expected";

        for (size_t o = 0; o < actual.size(); ++o)
            if (! (actual[o] >= (float) (expected[o] - 1.0e-9) && actual[o] <= (float) (expected[o] + 1.0e-9)))
                return ::testing::AssertionFailure() << "output " << o << ": " << actual[o] << " for " << expected[o];

        return ::testing::AssertionSuccess();
    }


    // Kernels a test runs with: every one this machine has.
    std::vector<SincResampler::Kernel> availableKernels()
    {
        std::vector<SincResampler::Kernel> kernels;
        for (auto k : { SincResampler::Kernel::portable, SincResampler::Kernel::avx2, SincResampler::Kernel::avx512 })
        {
            SincResampler::setKernelLimit (k);
            SincResampler probe;
            probe.init (48000.0, 44100.0, 8, 20000.0, 8.6, 64);
            if (probe.getKernel() == k)
                kernels.push_back (k);
        }
        SincResampler::setKernelLimit (SincResampler::Kernel::avx512);
        return kernels;
    }

    struct ScopedKernelLimit
    {
        explicit ScopedKernelLimit (SincResampler::Kernel k) { SincResampler::setKernelLimit (k); }
        ~ScopedKernelLimit() { SincResampler::setKernelLimit (SincResampler::Kernel::avx512); }
    };

    // Feeds the input in blocks of the given lengths (cycled) and collects every output.
    std::vector<float> runInBlocks (SincResampler& r, const std::vector<float>& input, const std::vector<int>& blockLengths)
    {
        std::vector<float> output;
        std::vector<float> room (4096);
        size_t pos = 0;

        for (size_t b = 0; pos < input.size(); ++b)
        {
            const int n = (int) std::min<size_t> ((size_t) blockLengths[b % blockLengths.size()], input.size() - pos);
            const int got = r.process (input.data() + pos, n, room.data(), (int) room.size());
            output.insert (output.end(), room.begin(), room.begin() + got);
            pos += (size_t) n;
        }

        return output;
    }

    // Gain of a sine of the given frequency through the converter: a least-squares fit of a sine
    // and a cosine at that frequency to the settled second half of the output.
    double sineGain (const Setup& s, double frequency)
    {
        auto r = makeResampler (s);
        const int numInput = 24000;
        std::vector<float> input ((size_t) numInput);
        for (int i = 0; i < numInput; ++i)
            input[(size_t) i] = (float) std::sin (2.0 * pi * frequency * i / s.inRate);

        const auto output = runInBlocks (r, input, { s.maxBlock });

        double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
        for (size_t o = output.size() / 2; o < output.size(); ++o)
        {
            const double phase = 2.0 * pi * frequency * (double) o * r.step / s.inRate;
            const double sn = std::sin (phase), cs = std::cos (phase), y = output[o];
            ss += sn * sn; cc += cs * cs; sc += sn * cs; ys += y * sn; yc += y * cs;
        }

        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det;
        const double b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }
}

TEST (SincResamplerBessel, MatchesTheKnownValues)
{
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (8.6), 750.46, 0.005);

    for (double z : { 0.25, 1.0, 3.0, 8.6, 15.0, -4.0 })
        EXPECT_NEAR (besselI0 (z), std::cyl_bessel_i (0.0, std::abs (z)), 1e-12 * std::cyl_bessel_i (0.0, std::abs (z))) << z;
}

TEST (SincResamplerInit, SizesFollowTheSetUp)
{
    struct Case
    {
        double inRate, outRate;
        int halfTapsAsked, maxBlock;
        int halfTaps, tableSize, ringSize;
        double step;
    };

    const Case cases[] = {
        { 44100.0, 48000.0, 44, 512, 44, 22530, 1264, 0.91875 },
        { 48000.0, 44100.0, 48, 566, 48, 24578, 1388, 48000.0 / 44100.0 },
        { 96000.0, 48000.0, 96, 512, 96, 49154, 1472, 2.0 },
        { 48000.0, 48000.0, 1, 512, 2, 1026, 1096, 1.0 },
        { 48000.0, 48000.0, 0, 512, 2, 1026, 1096, 1.0 },
        { 48000.0, 48000.0, -7, 512, 2, 1026, 1096, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inRate << " -> " << c.outRate << ", halfTaps " << c.halfTapsAsked);
        SincResampler r;
        r.init (c.inRate, c.outRate, c.halfTapsAsked, 21057.75, 8.6, c.maxBlock);

        EXPECT_EQ (r.halfTaps, c.halfTaps);
        EXPECT_EQ ((int) r.table.size(), c.tableSize);
        EXPECT_EQ (r.ringSize, c.ringSize);
        EXPECT_EQ ((int) r.ring.size(), c.ringSize);
        EXPECT_DOUBLE_EQ (r.step, c.step);
        EXPECT_EQ (r.writeIndex, 2 * c.halfTaps);
        EXPECT_EQ (r.readPos, (double) c.halfTaps);
    }
}

TEST (SincResamplerInit, KernelStartsAtTwiceTheCutoffAndEndsAtZero)
{
    SincResampler down;
    down.init (48000.0, 44100.0, 48, 21057.75, 8.6, 566);

    EXPECT_EQ (down.table.front(), (float) 0.87740625);
    EXPECT_EQ (down.table.back(), 0.0f);

    // Symmetric taps around any position must sum to one (unit gain at DC), before narrowing.
    for (double f : { 0.0, 0.25, 0.5, 0.999 })
    {
        double sum = 0.0;
        for (int k = 1 - down.halfTaps; k <= down.halfTaps; ++k)
        {
            const double d = std::abs (f - k) * 512.0;
            const int j = (int) d;
            sum += (float) (d - j) * (down.table[(size_t) j + 1] - down.table[(size_t) j]) + down.table[(size_t) j];
        }
        EXPECT_NEAR (sum, 1.0, 1e-5) << f;
    }
}

TEST (SincResamplerProcess, CountsOutputsFromWhatHasArrived)
{
    SincResampler uninitialised;
    float out[8] {};
    const float one = 1.0f;
    EXPECT_EQ (uninitialised.process (&one, 1, out, 8), 0);

    auto same = makeResampler (setups[0]);
    EXPECT_EQ (same.process (nullptr, 0, out, 8), 0);
    EXPECT_EQ (same.process (&one, 1, out, 0), 0);

    // The sample fed with maxOutput 0 is still waiting: it yields its output in the next call.
    EXPECT_EQ (same.process (nullptr, 0, out, 8), 1);

    // Step 1: one output per input sample, however the stream is cut.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (same.process (&one, 1, out, 8), 1) << i;

    // Step 0.91875 (44.1 kHz up to 48 kHz): the very first input sample already gives two.
    auto up = makeResampler (setups[1]);
    EXPECT_EQ (up.process (&one, 1, out, 8), 2);
    EXPECT_NEAR (out[0], 0.0f, 1e-5f);
}

TEST (SincResamplerProcess, OutputCountFollowsTheRateRatio)
{
    for (const auto& s : setups)
    {
        SCOPED_TRACE (s.label);
        auto r = makeResampler (s);
        const std::vector<float> input (20000, 0.0f);
        const auto output = runInBlocks (r, input, { 100, 37, s.maxBlock });

        const double expected = (double) input.size() / r.step;
        EXPECT_NEAR ((double) output.size(), expected, 2.0);
    }
}

class SincResamplerSetUp : public testing::TestWithParam<Setup>
{
};

TEST_P (SincResamplerSetUp, SplittingTheStreamChangesNothing)
{
    const auto& s = GetParam();
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (6000);
    for (auto& x : input)
        x = noise (rng);

    auto whole = makeResampler (s);
    const auto reference = runInBlocks (whole, input, { s.maxBlock });

    std::uniform_int_distribution<int> length (1, s.maxBlock);
    std::vector<int> lengths (50);
    for (auto& n : lengths)
        n = length (rng);

    auto split = makeResampler (s);
    const auto pieces = runInBlocks (split, input, lengths);

    ASSERT_EQ (pieces.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ (pieces[i], reference[i]) << i;
}

TEST_P (SincResamplerSetUp, ConstantComesOutAtItsOwnLevel)
{
    const auto& s = GetParam();
    auto r = makeResampler (s);
    const std::vector<float> input (4000, 1.0f);
    const auto output = runInBlocks (r, input, { s.maxBlock });

    // Past the converter's delay and the kernel's reach into the silent start-up history.
    const auto settled = (size_t) std::ceil (3.0 * s.halfTaps / r.step);
    ASSERT_GT (output.size(), settled + 100);
    for (size_t i = settled; i < output.size(); ++i)
        ASSERT_NEAR (output[i], 1.0f, 1e-5f) << i;
}

TEST_P (SincResamplerSetUp, PassesThePassbandAndStopsWhatWouldAlias)
{
    const auto& s = GetParam();
    EXPECT_NEAR (sineGain (s, 1000.0), 1.0, 1e-3);
    EXPECT_NEAR (sineGain (s, 10000.0), 1.0, 1e-3);

    // Above both Nyquist frequencies' transition band: at least 60 dB down.
    const double nyquist = std::min (s.inRate, s.outRate) * 0.5;
    if (s.inRate > 2.0 * (nyquist + 1500.0))
    {
        EXPECT_LT (sineGain (s, nyquist + 1500.0), 1e-3);
    }
}

TEST_P (SincResamplerSetUp, DelaysByHalfTapsInputSamples)
{
    const auto& s = GetParam();
    auto r = makeResampler (s);

    // A slow sine: the output at position t must equal the input at t - halfTaps.
    const double frequency = 200.0;
    std::vector<float> input (8000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (2.0 * pi * frequency * (double) i / s.inRate);

    const auto output = runInBlocks (r, input, { s.maxBlock });

    double worst = 0.0;
    for (size_t o = output.size() / 2; o < output.size(); ++o)
    {
        const double inputPosition = (double) o * r.step - (double) s.halfTaps;
        const double expected = std::sin (2.0 * pi * frequency * inputPosition / s.inRate);
        worst = std::max (worst, std::abs (expected - (double) output[o]));
    }

    EXPECT_LT (worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (SincResampler, SincResamplerSetUp, testing::ValuesIn (setups),
                          [] (const testing::TestParamInfo<Setup>& info) { return std::string (info.param.label); });

TEST (SincResamplerProcess, InputThatOutrunsTheReaderSkipsTheLostOutputs)
{
    auto r = makeResampler (setups[0]);
    const std::vector<float> block (512, 0.5f);
    float out[4096];

    // Three blocks without reading: more than the ring holds ahead of the reader.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (r.process (block.data(), 512, out, 0), 0);

    EXPECT_GE (r.readPos, (double) (r.writeIndex + 2 * r.halfTaps - r.ringSize));

    const int got = r.process (nullptr, 0, out, 4096);
    EXPECT_EQ (got, (int) (r.writeIndex - r.halfTaps - (r.writeIndex + 2 * r.halfTaps - r.ringSize)));
    for (int i = 0; i < got - r.halfTaps * 2; ++i)
        ASSERT_NEAR (out[i], 0.5f, 1e-5f) << i;
}

// The arithmetic on every set-up: the sums may add their terms in another order than the
// straightforward formula (split partial sums, outputs side by side), but must stay within its
// rounding, and every kernel must give the same bits.
class SincResamplerArithmetic : public testing::TestWithParam<Setup>
{
protected:
    // Runs noise through a converter set up by `prepare` in random splits, with the given
    // kernel, and returns the outputs; the straightforward sums of the same input go to expected.
    std::vector<float> run (SincResampler::Kernel kernel, std::vector<double>* expected = nullptr,
                            const std::function<void (SincResampler&)>& prepare = {})
    {
        const auto& s = GetParam();
        const ScopedKernelLimit limit (kernel);
        auto r = makeResampler (s);
        EXPECT_EQ (r.getKernel(), kernel);
        if (prepare)
            prepare (r);

        const auto input = uniformNoise (5000, 99);
        if (expected != nullptr)
        {
            StraightforwardResampler reference (r);
            *expected = reference.process (input);
        }

        std::mt19937 rng (5);
        std::uniform_int_distribution<int> length (1, s.maxBlock);
        std::vector<int> lengths (40);
        for (auto& n : lengths)
            n = length (rng);

        return runInBlocks (r, input, lengths);
    }
};

TEST_P (SincResamplerArithmetic, StaysWithinRoundingOfTheStraightforwardSum)
{
    for (auto kernel : availableKernels())
    {
        SCOPED_TRACE ((int) kernel);
        std::vector<double> expected;
        const auto actual = run (kernel, &expected);
        EXPECT_GT (actual.size(), 1000u);
        EXPECT_TRUE (closeToStraightforward (actual, expected));
    }
}

TEST_P (SincResamplerArithmetic, EveryKernelGivesTheSameBits)
{
    const auto kernels = availableKernels();
    const auto portable = run (SincResampler::Kernel::portable);

    for (auto kernel : kernels)
    {
        SCOPED_TRACE ((int) kernel);
        const auto out = run (kernel);
        ASSERT_EQ (out.size(), portable.size());
        EXPECT_EQ (std::memcmp (out.data(), portable.data(), sizeof (float) * out.size()), 0);
    }
}

// Positions come from the step added up from a whole number (or the overrun guard's whole
// numbers); one set from outside may lie anywhere, off the fixed phases too.
TEST_P (SincResamplerArithmetic, PositionsSetFromOutsideAreStillRight)
{
    for (auto kernel : availableKernels())
        for (double fraction : { 0.3, 0.5, 0.0625 + 1.0 / 1024.0 })
        {
            SCOPED_TRACE (testing::Message() << (int) kernel << ", fraction " << fraction);
            std::vector<double> expected;
            const auto actual = run (kernel, &expected, [fraction] (SincResampler& r) { r.readPos += fraction; });
            EXPECT_TRUE (closeToStraightforward (actual, expected));
        }
}

// A non-finite sample reaches only the outputs whose taps include it: the padding of the vector
// code must not read it for any other.
TEST_P (SincResamplerArithmetic, ASampleOnlyReachesTheOutputsThatTakeIt)
{
    const auto& s = GetParam();

    for (auto kernel : availableKernels())
    {
        SCOPED_TRACE ((int) kernel);
        const ScopedKernelLimit limit (kernel);
        auto r = makeResampler (s);
        StraightforwardResampler reference (r);

        auto input = uniformNoise (3000, 7);
        input[1500] = std::numeric_limits<float>::infinity();
        const auto expected = reference.process (input);
        const auto actual = runInBlocks (r, input, { s.maxBlock });

        ASSERT_EQ (actual.size(), expected.size());
        int finite = 0;
        for (size_t o = 0; o < actual.size(); ++o)
        {
            if (std::isfinite (expected[o]))
            {
                ++finite;
                ASSERT_TRUE (closeToStraightforward ({ actual[o] }, { expected[o] })) << "output " << o;
            }
        }
        EXPECT_GT (finite, (int) actual.size() - (int) (2 * s.halfTaps / r.step) - 2);
    }
}

// reset () forgets the signal: the converter continues as one just set up.
TEST_P (SincResamplerArithmetic, ResetForgetsEverything)
{
    const auto& s = GetParam();
    auto used = makeResampler (s);
    runInBlocks (used, uniformNoise (4000, 3), { s.maxBlock });
    used.reset();

    auto fresh = makeResampler (s);
    const auto input = uniformNoise (3000, 4);
    EXPECT_EQ (runInBlocks (used, input, { 37 }), runInBlocks (fresh, input, { 37 }));
}

INSTANTIATE_TEST_SUITE_P (ModelBankSetUps, SincResamplerArithmetic, testing::ValuesIn (setups),
                          [] (const testing::TestParamInfo<Setup>& info) { return std::string (info.param.label); });
INSTANTIATE_TEST_SUITE_P (OtherSetUps, SincResamplerArithmetic, testing::ValuesIn (moreSetups),
                          [] (const testing::TestParamInfo<Setup>& info) { return std::string (info.param.label); });

// How the converters organise their work: fixed phases for steps of whole 16ths of a sample,
// interpolated weights otherwise.
TEST (SincResamplerInit, FixedPhasesFollowTheStep)
{
    struct Case { double inRate, outRate; int phases; };
    for (const auto& c : { Case { 96000.0, 48000.0, 1 }, Case { 48000.0, 96000.0, 2 }, Case { 48000.0, 192000.0, 4 },
                           Case { 72000.0, 48000.0, 2 }, Case { 48000.0, 48000.0, 1 }, Case { 44100.0, 48000.0, 0 },
                           Case { 48000.0, 44100.0, 0 }, Case { 88200.0, 48000.0, 0 } })
    {
        SincResampler r;
        r.init (c.inRate, c.outRate, 48, 20000.0, 8.6, 512);
        EXPECT_EQ (r.getNumFixedPhases(), c.phases) << c.inRate << " -> " << c.outRate;
    }
}

// Converters with the same table share their kernel rows; each must work whatever happens to the others.
TEST (SincResamplerInit, ConvertersWithOneTableWorkIndependently)
{
    const auto& s = setups[1];
    const auto input = uniformNoise (4000, 12);

    auto expected = makeResampler (s);
    const auto reference = runInBlocks (expected, input, { 300 });

    auto a = std::make_unique<SincResampler> (makeResampler (s));
    SincResampler b = makeResampler (s);
    runInBlocks (*a, uniformNoise (1000, 1), { 100 });
    a.reset();

    SincResampler c;
    c.init (48000.0, 44100.0, 48, 21057.75, 8.6, 566); // another table meanwhile
    EXPECT_EQ (runInBlocks (b, input, { 300 }), reference);

    b.init (s.inRate, s.outRate, s.halfTaps, s.cutoffHz, 8.6, s.maxBlock); // again, from the shared rows
    EXPECT_EQ (runInBlocks (b, input, { 300 }), reference);
}

#include "nam/cpu_features.h"
#include "nam/get_dsp.h"
#include "nam/wavenet.h"
#include "tests/nam/NamTestModels.h"
#include "tests/nam/ReferenceWaveNet.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace namtest;
namespace kernels = nam::wavenet::kernels;

namespace
{
    // Models built while this lives use the given kernels.
    struct ScopedKernelChoice
    {
        explicit ScopedKernelChoice (kernels::Choice choice) { kernels::setChoice (choice); }
        ~ScopedKernelChoice() { kernels::setChoice (kernels::Choice::automatic); }
    };

    std::unique_ptr<nam::DSP> buildEmbedded (const std::vector<float>& weights, int maxBufferSize = 64)
    {
        auto data = embeddedDescription (true, weights);
        auto model = nam::get_dsp (data);
        model->Reset (48000.0, maxBufferSize);
        return model;
    }

    std::unique_ptr<nam::DSP> buildSmall (const std::vector<int>& kernelSizes, const std::vector<int>& dilations, int headKernel,
                                          const std::vector<float>& weights, int maxBufferSize = 64)
    {
        auto model = std::make_unique<nam::wavenet::WaveNet> (smallConfig (kernelSizes, dilations, headKernel), weights, 48000.0);
        model->Reset (48000.0, maxBufferSize);
        return model;
    }

    ReferenceWaveNet embeddedReference (const std::vector<float>& weights)
    {
        return ReferenceWaveNet (embeddedKernelSizes(), embeddedDilations(), embeddedHeadKernel, true, weights);
    }

    bool bitwiseEqual (const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
    }
} // namespace

// Small models whose output is worked out by hand in the comments.
TEST (NamWaveNetHandComputed, SmallModelsGiveTheWorkedOutOutput)
{
    struct Case
    {
        const char* name;
        std::vector<int> kernelSizes, dilations;
        int headKernel;
        std::map<int, float> weights; // index -> value, everything else 0
        std::vector<double> input, expected;
    };

    const std::vector<Case> cases {
        // One layer, k 2, d 1. Channel 0: z = 0.25 + 0.5 x[n-1] + 1 x[n] + 2 x[n] (bias, taps oldest
        // first, mix-in); channel 1: z = -1, a = -0.01. The unused 1x1 holds 5 and 3.
        // out = 2 * (0.1 + 1 * a0 + 5 * a1) = 2 * (0.05 + a0):
        //   x  1 -> z  3.25 -> a  3.25    -> 6.6
        //   x -1 -> z -2.25 -> a -0.0225  -> 0.055
        //   x  0 -> z -0.25 -> a -0.0025  -> 0.095
        //   x  2 -> z  6.25 -> a  6.25    -> 12.6
        { "one layer",
          { 2 },
          { 1 },
          1,
          { { 0, 1.0f }, { 8, 0.5f }, { 9, 1.0f }, { 136, 0.25f }, { 137, -1.0f }, { 144, 2.0f },
            { 152, 5.0f }, { 216, 3.0f }, { 224, 1.0f }, { 225, 5.0f }, { 232, 0.1f }, { 233, 2.0f } },
          { 1.0, -1.0, 0.0, 2.0 },
          { 6.6, 0.055, 0.095, 12.6 } },
        // Two layers. Layer 0 (k 2, d 3): a0 = LeakyReLU(x[n-3]) on channel 0, which its 1x1 routes to
        // channel 1 of the next input (channel 0 keeps x through the residual). Layer 1 (k 1) reads
        // channel 1: a1 = LeakyReLU(a0). Head (k 1): y = a0 + a1 summed over both layers.
        //   n 3: x[0] =  1   -> 1 + 1
        //   n 4: x[1] = -1   -> -0.01 - 0.0001
        //   n 5: x[2] =  0.5 -> 0.5 + 0.5
        { "two layers with dilation and residual",
          { 2, 1 },
          { 3, 1 },
          1,
          { { 0, 1.0f }, { 8, 1.0f }, { 160, 1.0f }, { 225, 1.0f }, { 376, 1.0f }, { 385, 1.0f } },
          { 1.0, -1.0, 0.5, 0.0, 0.0, 0.0 },
          { 0.0, 0.0, 0.0, 2.0, -0.0101, 1.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> weights ((std::size_t) ReferenceWaveNet::weightCount (c.kernelSizes, c.headKernel, true), 0.0f);
        for (const auto& [index, value] : c.weights)
            weights.at ((std::size_t) index) = value;

        auto model = buildSmall (c.kernelSizes, c.dilations, c.headKernel, weights);
        const auto out = processInBlocks (*model, c.input, 64);
        for (std::size_t n = 0; n < out.size(); ++n)
            EXPECT_NEAR (out[n], c.expected[n], 1e-6) << "sample " << n;
    }
}

class NamWaveNetKernels : public ::testing::TestWithParam<kernels::Choice>
{
protected:
    ScopedKernelChoice choice { GetParam() };
};

// Automatic is AVX-512 where the processor has it; on older machines two of these coincide.
INSTANTIATE_TEST_SUITE_P (EveryKernelSet, NamWaveNetKernels,
                          ::testing::Values (kernels::Choice::automatic, kernels::Choice::avx2, kernels::Choice::portable),
                          [] (const auto& info) {
                              switch (info.param)
                              {
                                  case kernels::Choice::automatic: return std::string ("Automatic");
                                  case kernels::Choice::avx2: return std::string ("Avx2");
                                  default: return std::string ("Portable");
                              }
                          });

TEST_P (NamWaveNetKernels, EmbeddedShapeMatchesFloat64Reference)
{
    const auto weights = randomWeights (embeddedWeightCount, 7);
    const auto input = testSignal (3000, 11);

    auto model = buildEmbedded (weights, 64);
    const auto out = processInBlocks (*model, input, 64);
    const auto expected = embeddedReference (weights).run (input, embeddedPrewarmSamples);

    const double peak = peakOf (expected);
    ASSERT_GT (peak, 1e-3);
    EXPECT_LE (maxDifference (out, expected), 1e-5 * peak) << "kernels " << static_cast<nam::wavenet::WaveNet&> (*model).kernelName();
}

TEST_P (NamWaveNetKernels, ArbitraryLayerShapesMatchFloat64Reference)
{
    // Kernel sizes and dilations unlike the embedded ones, a longer head, odd block sizes.
    const std::vector<int> k { 1, 3, 2, 7, 4 }, d { 1, 5, 64, 2, 300 };
    const int headKernel = 5;
    const auto weights = randomWeights (ReferenceWaveNet::weightCount (k, headKernel, true), 3, 0.2f);
    const auto input = testSignal (1500, 5);

    nam::wavenet::WaveNet model (smallConfig (k, d, headKernel), weights, 48000.0);
    model.Reset (48000.0, 37);
    const auto out = processInBlocks (model, input, 37);
    const auto expected = ReferenceWaveNet (k, d, headKernel, true, weights).run (input, model.PrewarmSamples());

    ASSERT_EQ (model.PrewarmSamples(), 1 + 0 + 2 * 5 + 64 + 6 * 2 + 3 * 300 + 4);
    EXPECT_LE (maxDifference (out, expected), 1e-5 * peakOf (expected));
}

TEST_P (NamWaveNetKernels, ResultDoesNotDependOnBlockSplitsOrBufferSize)
{
    const auto weights = randomWeights (embeddedWeightCount, 21);
    const auto input = testSignal (2500, 4);

    auto reference = buildEmbedded (weights, 2500);
    const auto oneCall = processInBlocks (*reference, input, 2500);

    // Random splits under a small maximum: every sample sees the same operations in any lane.
    auto model = buildEmbedded (weights, 100);
    std::mt19937 rng (99);
    std::uniform_int_distribution<int> size (1, 100);
    std::vector<double> split (input.size());
    for (std::size_t done = 0; done < input.size();)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) size (rng), input.size() - done);
        std::vector<double> in (input.begin() + (long) done, input.begin() + (long) done + n), out ((std::size_t) n);
        double* inPtr = in.data();
        double* outPtr = out.data();
        model->process (&inPtr, &outPtr, n);
        std::copy (out.begin(), out.end(), split.begin() + (long) done);
        done += (std::size_t) n;
    }
    EXPECT_TRUE (bitwiseEqual (split, oneCall));
}

TEST_P (NamWaveNetKernels, PrewarmedStateDoesNotDependOnBlockSize)
{
    const auto weights = randomWeights (embeddedWeightCount, 5);
    const auto input = testSignal (1024, 8);
    auto model = buildEmbedded (weights, 64);
    const std::vector<double> silence (300, 0.0);

    std::vector<double> first;
    for (int blockSize : { 1, 3, 64, 100, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        processInBlocks (*model, input, 64); // state to be cleared by the reset
        model->Reset (48000.0, blockSize);

        // Settled: silence gives a constant output.
        const auto quiet = processInBlocks (*model, silence, blockSize);
        for (double v : quiet)
            ASSERT_EQ (v, quiet.front());

        const auto out = processInBlocks (*model, input, blockSize);
        if (first.empty())
            first = out;
        EXPECT_TRUE (bitwiseEqual (out, first));
    }

    model->ResetAndPrewarm (48000.0, 17);
    processInBlocks (*model, silence, 17);
    EXPECT_TRUE (bitwiseEqual (processInBlocks (*model, input, 17), first)) << "ResetAndPrewarm";

    // The factory hands out a prewarmed model: no Reset needed for the same result.
    auto data = embeddedDescription (false, weights);
    auto fresh = nam::get_dsp (data);
    processInBlocks (*fresh, silence, 64);
    EXPECT_TRUE (bitwiseEqual (processInBlocks (*fresh, input, 64), first)) << "straight from get_dsp";
}

// A host's reset returns the model to its prewarmed state without prewarming again: whatever
// ran before, the output from then on is the output of a model just reset, bit for bit, for any
// block size (the kept state does not tie the model to the blocks it was taken with).
TEST_P (NamWaveNetKernels, RestoringThePrewarmedStateEqualsAFreshReset)
{
    const auto weights = randomWeights (embeddedWeightCount, 9);
    const auto loud = testSignal (5000, 3);
    const auto input = testSignal (1200, 6);

    for (int blockSize : { 1, 64, 100, 256, 566 })
    {
        SCOPED_TRACE (blockSize);
        auto fresh = buildEmbedded (weights, blockSize);
        const auto expected = processInBlocks (*fresh, input, blockSize);

        auto used = buildEmbedded (weights, blockSize);
        processInBlocks (*used, loud, blockSize == 1 ? 7 : blockSize);

        bool restored = false;
        {
            vevodovaru::test::AllocationCounter counter;
            restored = used->RestorePrewarmedState();
            EXPECT_EQ (counter.count(), 0u);
        }
        ASSERT_TRUE (restored);
        EXPECT_TRUE (bitwiseEqual (processInBlocks (*used, input, blockSize), expected));

        // Restoring twice in a row, or right after a prewarm, is the same.
        processInBlocks (*used, loud, 50);
        ASSERT_TRUE (used->RestorePrewarmedState());
        ASSERT_TRUE (used->RestorePrewarmedState());
        EXPECT_TRUE (bitwiseEqual (processInBlocks (*used, input, blockSize), expected));
    }

    // The factory's prewarm counts as well; a model that was never prewarmed has nothing to go back to.
    auto data = embeddedDescription (true, weights);
    auto factoryModel = nam::get_dsp (data);
    const auto factoryFirst = processInBlocks (*factoryModel, input, 64);
    processInBlocks (*factoryModel, loud, 64);
    ASSERT_TRUE (factoryModel->RestorePrewarmedState());
    EXPECT_TRUE (bitwiseEqual (processInBlocks (*factoryModel, input, 64), factoryFirst));

    nam::wavenet::WaveNet unprewarmed (embeddedDescription (true, weights).config, weights, 48000.0);
    nam::wavenet::WaveNet unprewarmedTwin (embeddedDescription (true, weights).config, weights, 48000.0);
    processInBlocks (unprewarmed, input, 64);
    processInBlocks (unprewarmedTwin, input, 64);
    EXPECT_FALSE (unprewarmed.RestorePrewarmedState());
    EXPECT_TRUE (bitwiseEqual (processInBlocks (unprewarmed, input, 64), processInBlocks (unprewarmedTwin, input, 64)))
        << "a refused restore changes nothing";
}

TEST_P (NamWaveNetKernels, InPlaceAndOversizedCallsMatchSeparateBuffers)
{
    const auto weights = randomWeights (embeddedWeightCount, 13);
    const auto input = testSignal (1000, 2);

    auto separateModel = buildEmbedded (weights, 48);
    const auto separate = processInBlocks (*separateModel, input, 48);

    auto inPlaceModel = buildEmbedded (weights, 48);
    std::vector<double> buffer (input);
    for (std::size_t done = 0; done < buffer.size(); done += 48)
    {
        double* p = buffer.data() + done;
        inPlaceModel->process (&p, &p, (int) std::min<std::size_t> (48, buffer.size() - done));
    }
    EXPECT_TRUE (bitwiseEqual (buffer, separate)) << "in place";

    // More frames than the maximum in one call: processed in pieces, same result, nothing touched
    // beyond the buffers (run under ASan/valgrind to see the second half).
    auto oversizedModel = buildEmbedded (weights, 48);
    std::vector<double> inPlace (input);
    double* p = inPlace.data();
    oversizedModel->process (&p, &p, (int) inPlace.size());
    EXPECT_TRUE (bitwiseEqual (inPlace, separate)) << "one oversized call";
}

TEST (NamWaveNet, KernelChoiceReachesNewModels)
{
    const auto weights = randomWeights (embeddedWeightCount, 2);
    auto kernelsOf = [&] (kernels::Choice choice) {
        ScopedKernelChoice scoped (choice);
        return std::string (static_cast<nam::wavenet::WaveNet&> (*buildEmbedded (weights)).kernelName());
    };

    EXPECT_EQ (kernelsOf (kernels::Choice::portable), kernels::portableKernels().name);
    if (nam::cpuHasAvx2Fma() && kernels::avx2Kernels() != nullptr)
    {
        EXPECT_EQ (kernelsOf (kernels::Choice::avx2), "avx2-fma");
    }
    if (nam::cpuHasAvx512f() && kernels::avx512Kernels() != nullptr && std::getenv ("ORNVESK_NAM_KERNELS") == nullptr)
    {
        EXPECT_EQ (kernelsOf (kernels::Choice::automatic), "avx512");
    }
}

TEST (NamWaveNet, ProcessAllocatesNothing)
{
    auto model = buildEmbedded (randomWeights (embeddedWeightCount, 3), 64);
    std::vector<double> buffer (1000, 0.25);
    double* p = buffer.data();

    vevodovaru::test::AllocationCounter counter;
    for (int n : { 64, 1, 63, 1000 }) // the last one longer than the maximum
        model->process (&p, &p, n);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (NamWaveNet, BadCallsLeaveBuffersAlone)
{
    auto model = buildEmbedded (randomWeights (embeddedWeightCount, 1), 64);
    std::vector<double> buffer (64, 0.5);
    double* p = buffer.data();
    double* none = nullptr;

    model->process (&p, &p, 0);
    model->process (&p, &p, -5);
    model->process (nullptr, &p, 64);
    model->process (&p, nullptr, 64);
    model->process (&none, &p, 64);
    for (double v : buffer)
        ASSERT_EQ (v, 0.5);
}

// Each block of the weight array, perturbed on its own: the runtime must agree with the reference,
// which reads the weights at the documented indices, and the output must move (the last layer's
// 1x1 is the exception: nothing reads it).
TEST (NamWaveNetWeightOrder, EachBlockOfTheWeightArrayActsWhereDocumented)
{
    struct Case
    {
        const char* block;
        int index;
        bool affectsOutput;
    };
    const std::vector<Case> cases {
        { "rechannel R[0]", 0, true },
        { "rechannel R[7]", 7, true },
        { "layer 0 W_0[0][0]", 8, true },
        { "layer 1 W_5[7][7] (the last conv weight)", 8 + 472 + 383, true },
        { "layer 0 conv bias b[0]", 8 + 384, true },
        { "layer 0 mix-in M[0]", 8 + 392, true },
        { "layer 0 1x1 U[0][0]", 8 + 400, true },
        { "layer 0 1x1 bias e[7]", 8 + 471, true },
        { "layer 13 W_2[3][4]", 8 + 472 * 13 + (8 * 3 + 4) * 6 + 2, true },
        { "layer 14 (k 15) W_14[0][1]", 6616 + 1 * 15 + 14, true },
        { "layer 14 conv bias b[2]", 6616 + 960 + 2, true },
        { "layer 14 1x1 bias e[7]", 6616 + 1047, true },
        { "layer 15 (k 15, d 13) mix-in M[5]", 7664 + 968 + 5, true },
        { "layer 16 W_0[0][0]", 8712, true },
        { "layer 22 conv bias b[1]", 8712 + 472 * 6 + 385, true },
        { "layer 22 1x1 U[0][0] (unused)", 8712 + 472 * 6 + 400, false },
        { "layer 22 1x1 bias e[7] (unused)", 12015, false },
        { "head H_0[0] (oldest tap)", 12016, true },
        { "head H_15[0] (current tap)", 12016 + 15, true },
        { "head H_15[7]", 12016 + 127, true },
        { "head bias", 12144, true },
        { "head scale", 12145, true },
    };

    const auto base = randomWeights (embeddedWeightCount, 31);
    const auto input = testSignal (600, 6);
    auto baseModel = buildEmbedded (base, 64);
    const auto baseOut = processInBlocks (*baseModel, input, 64);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        auto weights = base;
        weights[(std::size_t) c.index] += 1.0f;

        auto model = buildEmbedded (weights, 64);
        const auto out = processInBlocks (*model, input, 64);
        if (! c.affectsOutput)
        {
            EXPECT_TRUE (bitwiseEqual (out, baseOut));
            continue;
        }
        // The runtime agrees with the reference far more closely than the perturbation moves the
        // output, so a weight read from any other place would show.
        const auto expected = embeddedReference (weights).run (input, embeddedPrewarmSamples);
        const double tolerance = 1e-5 * peakOf (expected);
        EXPECT_LE (maxDifference (out, expected), tolerance);
        EXPECT_GT (maxDifference (out, baseOut), 10.0 * tolerance);
    }
}

TEST (NamWaveNetWeightOrder, LastWeightIsTheHeadScaleAndConfigHeadScaleIsIgnored)
{
    const auto weights = randomWeights (embeddedWeightCount, 17);
    const auto input = testSignal (300, 1);

    auto data = embeddedDescription (true, weights);
    auto baseModel = nam::get_dsp (data);
    const auto base = processInBlocks (*baseModel, input, 64);

    data.config["head_scale"] = 123.0;
    auto ignored = nam::get_dsp (data);
    EXPECT_TRUE (bitwiseEqual (processInBlocks (*ignored, input, 64), base));

    data.weights.back() *= 2.0f;
    auto doubled = nam::get_dsp (data);
    const auto twice = processInBlocks (*doubled, input, 64);
    for (std::size_t n = 0; n < base.size(); ++n)
        ASSERT_EQ (twice[n], 2.0 * base[n]) << n; // scaling by 2 is exact in float
}

#pragma once

#include "nam/dsp.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace namtest
{
    // The layer shapes of the two embedded tone models.
    std::vector<int> embeddedKernelSizes();
    std::vector<int> embeddedDilations();
    constexpr int embeddedHeadKernel = 16;
    constexpr int embeddedWeightCount = 12146;
    constexpr int embeddedPrewarmSamples = 6347;

    // The embedded models' "config": as stored (activation "LeakyReLU"), or as the model bank hands
    // it over (with "bottleneck", "layer1x1" and the per-layer activation array).
    nlohmann::json embeddedConfig (bool patched);

    // A description of the embedded shape with the given weights, version 0.5.4, levels 5.0 / 4.4.
    nam::dspData embeddedDescription (bool patched, std::vector<float> weights);

    // A one-layer-array config with the given layers and head (patched form).
    nlohmann::json smallConfig (const std::vector<int>& kernelSizes, const std::vector<int>& dilations, int headKernel);

    // Uniform in [-scale, scale], reproducible.
    std::vector<float> randomWeights (int count, unsigned seed, float scale = 0.1f);

    // A test signal: a few sines plus noise, peak below 1.
    std::vector<double> testSignal (int length, unsigned seed);

    // Runs the signal through the model in blocks of blockSize samples (separate in/out buffers).
    std::vector<double> processInBlocks (nam::DSP& model, const std::vector<double>& input, int blockSize);

    double peakOf (const std::vector<double>& signal);
    double maxDifference (const std::vector<double>& a, const std::vector<double>& b);
} // namespace namtest

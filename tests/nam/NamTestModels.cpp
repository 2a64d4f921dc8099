/*
 * Builds the WaveNet descriptions the tests load, plus the helpers that drive them. Fixed 23-entry
 * kernel-size and dilation lists describe the embedded shape. layerArray and wrap turn them into a
 * config in stored or patched form, and embeddedDescription adds version, metadata and the
 * caller's weights. Seeded generators give weights and test signals that are the same with any
 * standard library. The remaining helpers process a signal in blocks and measure its peak and the
 * difference between two results.
 */
#include "tests/nam/NamTestModels.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace namtest
{
    std::vector<int> embeddedKernelSizes()
    {
        // Fourteen 6s, two 15s, then seven 6s: 23 entries, one per dilation below. The two 15-tap
        // layers line up with dilations 1 and 13.
        std::vector<int> k (14, 6);
        k.push_back (15);
        k.push_back (15);
        k.insert (k.end(), 7, 6);
        return k;
    }

    std::vector<int> embeddedDilations()
    {
        return { 1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239 };
    }

    namespace
    {
        nlohmann::json layerArray (const std::vector<int>& kernelSizes, const std::vector<int>& dilations, int headKernel, bool patched)
        {
            nlohmann::json layer = {
                { "input_size", 1 },
                { "condition_size", 1 },
                { "channels", 8 },
                { "kernel_sizes", kernelSizes },
                { "dilations", dilations },
                { "activation", "LeakyReLU" },
                { "gated", false },
                { "head", { { "out_channels", 1 }, { "kernel_size", headKernel }, { "bias", true } } },
            };
            // The patched form adds a bottleneck equal to channels, an active ungrouped layer1x1,
            // and an activation array with one LeakyReLU (slope 0.01) per dilation. The load
            // test's "activation array too short" case depends on that one-per-layer length. The
            // stored form keeps a single "LeakyReLU" string.
            if (patched)
            {
                layer["bottleneck"] = 8;
                layer["layer1x1"] = { { "active", true }, { "groups", 1 } };
                auto activations = nlohmann::json::array();
                for (std::size_t i = 0; i < dilations.size(); ++i)
                    activations.push_back ({ { "type", "LeakyReLU" }, { "negative_slope", 0.01 } });
                layer["activation"] = activations;
            }
            return layer;
        }

        nlohmann::json wrap (nlohmann::json layer)
        {
            // Always a single layer array, a null top-level head and a numeric head_scale. The
            // load test refuses two arrays, a non-null head and a missing head_scale.
            return { { "layers", nlohmann::json::array ({ std::move (layer) }) }, { "head", nullptr }, { "head_scale", 0.01 } };
        }
    } // namespace

    nlohmann::json embeddedConfig (bool patched)
    {
        return wrap (layerArray (embeddedKernelSizes(), embeddedDilations(), embeddedHeadKernel, patched));
    }

    // Always the patched form, with the caller's kernel sizes, dilations and head kernel.
    nlohmann::json smallConfig (const std::vector<int>& kernelSizes, const std::vector<int>& dilations, int headKernel)
    {
        return wrap (layerArray (kernelSizes, dilations, headKernel, true));
    }

    nam::dspData embeddedDescription (bool patched, std::vector<float> weights)
    {
        nam::dspData data;
        data.version = "0.5.4";
        data.architecture = "WaveNet";
        data.config = embeddedConfig (patched);
        data.metadata = { { "sample_rate", 48000 }, { "loudness", -30.016315460205078 }, { "input_level_dbu", 5.0 }, { "output_level_dbu", 4.4 } };
        data.weights = std::move (weights);
        // -1 leaves the expected rate unset; a test that needs it sets it itself.
        data.expected_sample_rate = -1.0;
        return data;
    }

    namespace
    {
        // Uniform in [-1, 1) from the generator's raw output: the same numbers with every standard
        // library (the library's distributions are not specified bit for bit).
        double uniform (std::mt19937& rng) { return (double) rng() / 2147483648.0 - 1.0; }
    } // namespace

    // mt19937 yields 32-bit values in [0, 2^32). Dividing by 2^31 and subtracting 1 maps them to
    // [-1, 1): raw 0 gives -1 and raw 2^31 gives 0. The result is scaled before it is rounded to
    // float.
    std::vector<float> randomWeights (int count, unsigned seed, float scale)
    {
        std::mt19937 rng (seed);
        std::vector<float> w ((std::size_t) count);
        for (auto& v : w)
            v = (float) (scale * uniform (rng));
        return w;
    }

    std::vector<double> testSignal (int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::vector<double> x ((std::size_t) length);
        for (int n = 0; n < length; ++n)
            x[(std::size_t) n] = 0.4 * std::sin (0.031 * n) + 0.25 * std::sin (0.37 * n + 1.0) + 0.2 * uniform (rng);
        return x;
    }

    std::vector<double> processInBlocks (nam::DSP& model, const std::vector<double>& input, int blockSize)
    {
        // The input is copied because process takes non-const pointers. The output is a separate
        // buffer, unlike runs that process in place.
        std::vector<double> in (input), out (input.size(), 0.0);
        for (std::size_t done = 0; done < input.size();)
        {
            // The last block is shorter when the length is not a multiple of blockSize.
            const int n = (int) std::min<std::size_t> ((std::size_t) blockSize, input.size() - done);
            double* inPtr = in.data() + done;
            double* outPtr = out.data() + done;
            model.process (&inPtr, &outPtr, n);
            done += (std::size_t) n;
        }
        return out;
    }

    double peakOf (const std::vector<double>& signal)
    {
        // An empty signal gives 0.
        double peak = 0.0;
        for (double v : signal)
            peak = std::max (peak, std::abs (v));
        return peak;
    }

    double maxDifference (const std::vector<double>& a, const std::vector<double>& b)
    {
        // Unequal lengths start the result at infinity, so any tolerance fails. Only the common
        // prefix is compared.
        double worst = a.size() == b.size() ? 0.0 : INFINITY;
        for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        return worst;
    }
} // namespace namtest

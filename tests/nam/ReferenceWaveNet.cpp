/*
 * Computes a WaveNet's output in double precision over whole signals, for tests to compare the
 * fast runtime against. The constructor checks the weight count. run walks the flat weight vector
 * with a running offset: eight input weights, then each layer's block, then the head taps, the
 * optional head bias and a final scale. Each layer reads the previous layer's channels and adds
 * its activations to a shared sum that feeds the head. It then passes on its input plus a 1x1 mix
 * of those activations.
 */
#include "tests/nam/ReferenceWaveNet.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace namtest
{
    namespace
    {
        constexpr int C = 8;
        using Vec = std::array<double, C>;
    } // namespace

    ReferenceWaveNet::ReferenceWaveNet (std::vector<int> kernelSizes, std::vector<int> dilations_, int headKernelSize, bool headBias_,
                                        std::vector<float> weights, double negativeSlope)
        : kernels (std::move (kernelSizes)), dilations (std::move (dilations_)), headKernel (headKernelSize), headBias (headBias_),
          w (std::move (weights)), slope (negativeSlope)
    {
        // A count mismatch would make run read weights at shifted indices or past the end, so it
        // is rejected up front.
        if ((int) w.size() != weightCount (kernels, headKernel, headBias))
            throw std::invalid_argument ("reference: wrong weight count");
    }

    int ReferenceWaveNet::weightCount (const std::vector<int>& kernelSizes, int headKernelSize, bool headBias)
    {
        int count = C;
        // Per layer: 64k conv weights, 8 conv biases, 8 mix-ins, 64 1x1 weights and 8 1x1 biases,
        // so 64k + 88.
        for (int k : kernelSizes)
            count += 64 * k + 88;
        // One layer with k 2, head kernel 1 and a bias gives 8 + 216 + 8 + 1 + 1 = 234.
        return count + C * headKernelSize + (headBias ? 1 : 0) + 1;
    }

    std::vector<double> ReferenceWaveNet::run (const std::vector<double>& input, int leadingSilence) const
    {
        const int total = leadingSilence + (int) input.size();
        std::vector<double> x ((std::size_t) total, 0.0);
        for (std::size_t n = 0; n < input.size(); ++n)
            x[(std::size_t) leadingSilence + n] = (double) (float) input[n];

        // Indices before the start read as zeros, standing for cleared histories.
        auto at = [] (const std::vector<Vec>& signal, long n) { return n < 0 ? Vec {} : signal[(std::size_t) n]; };

        std::vector<Vec> h ((std::size_t) total), sum ((std::size_t) total, Vec {});
        for (int n = 0; n < total; ++n)
            for (int i = 0; i < C; ++i)
                h[(std::size_t) n][(std::size_t) i] = (double) w[(std::size_t) i] * x[(std::size_t) n];

        std::size_t start = C;
        for (std::size_t l = 0; l < kernels.size(); ++l)
        {
            const int k = kernels[l], d = dilations[l];
            std::vector<Vec> next ((std::size_t) total);
            for (long n = 0; n < total; ++n)
            {
                Vec a {};
                for (int i = 0; i < C; ++i)
                {
                    // Conv weight for output i, input j, tap t sits at (8i + j)k + t; the biases
                    // follow at 64k, the mix-ins at 64k + 8, the 1x1 at 64k + 16 + 8i + j and its
                    // biases at 64k + 80.
                    double z = w[start + (std::size_t) (64 * k + i)];
                    for (int t = 0; t < k; ++t)
                    {
                        // Tap t looks (k - 1 - t)·d samples back, so tap 0 is the oldest: with k 2
                        // and d 3 the taps read n - 3 and n.
                        const Vec past = at (h, n - (long) (k - 1 - t) * d);
                        for (int j = 0; j < C; ++j)
                            z += (double) w[start + (std::size_t) ((8 * i + j) * k + t)] * past[(std::size_t) j];
                    }
                    z += (double) w[start + (std::size_t) (64 * k + 8 + i)] * x[(std::size_t) n];
                    a[(std::size_t) i] = z > 0.0 ? z : slope * z;
                    // Every layer's activations add up here; this sum is the head's only input.
                    sum[(std::size_t) n][(std::size_t) i] += a[(std::size_t) i];
                }
                for (int i = 0; i < C; ++i)
                {
                    double r = w[start + (std::size_t) (64 * k + 80 + i)];
                    for (int j = 0; j < C; ++j)
                        r += (double) w[start + (std::size_t) (64 * k + 16 + 8 * i + j)] * a[(std::size_t) j];
                    next[(std::size_t) n][(std::size_t) i] = h[(std::size_t) n][(std::size_t) i] + r;
                }
            }
            h = std::move (next);
            start += (std::size_t) (64 * k + 88);
        }

        // Head weights are channel-major, channel j tap t at headKernel·j + t, so the bias follows
        // the 8·headKernel taps. The scale is always the last weight.
        const double beta = headBias ? (double) w[start + (std::size_t) (C * headKernel)] : 0.0;
        const double scale = w.back();
        std::vector<double> out (input.size());
        // The leading silence settles the histories but is not returned.
        for (long n = leadingSilence; n < total; ++n)
        {
            double y = beta;
            for (int t = 0; t < headKernel; ++t)
            {
                const Vec past = at (sum, n - (headKernel - 1 - t));
                for (int j = 0; j < C; ++j)
                    y += (double) w[start + (std::size_t) (headKernel * j + t)] * past[(std::size_t) j];
            }
            out[(std::size_t) (n - leadingSilence)] = scale * y;
        }
        return out;
    }
} // namespace namtest

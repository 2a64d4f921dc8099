#pragma once

#include <vector>

namespace namtest
{
    // A plain float64 WaveNet written straight from the model-file layout, sample by sample, to
    // check the fast runtime against: one layer array, 8 channels, LeakyReLU, a layer 1x1 and a
    // one-channel head convolution, weights read at the indices of the file order.
    class ReferenceWaveNet
    {
    public:
        ReferenceWaveNet (std::vector<int> kernelSizes, std::vector<int> dilations, int headKernelSize, bool headBias,
                          std::vector<float> weights, double negativeSlope = 0.01);

        // The output for `input` after `leadingSilence` zero samples from cleared histories. The
        // input is rounded to float first, as the runtime does.
        std::vector<double> run (const std::vector<double>& input, int leadingSilence) const;

        static int weightCount (const std::vector<int>& kernelSizes, int headKernelSize, bool headBias);

    private:
        std::vector<int> kernels, dilations;
        int headKernel;
        bool headBias;
        std::vector<float> w;
        double slope;
    };
} // namespace namtest

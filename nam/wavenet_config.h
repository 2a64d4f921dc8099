#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace nam
{
    namespace wavenet
    {
        // One dilated layer of the layer array.
        struct LayerShape
        {
            int kernelSize = 1;
            int dilation = 1;
            float negativeSlope = 0.01f; // LeakyReLU: v if v > 0, else negativeSlope * v

            // Past input vectors this layer reads besides the current one.
            int lookback() const { return (kernelSize - 1) * dilation; }
        };

        // The subset of NAM's WaveNet configuration this runtime computes exactly: one layer array
        // with one input and one condition channel, 8 channels (bottleneck equal to the channels),
        // LeakyReLU layers that are not gated, an active ungrouped layer 1x1, a one-channel head
        // convolution and no top-level head. parse() refuses anything else with an exception
        // derived from std::exception, so a description we cannot run exactly never half-loads.
        class WaveNetConfig
        {
        public:
            static constexpr int channels = 8;

            static WaveNetConfig parse (const nlohmann::json& config);

            std::vector<LayerShape> layers;
            int headKernelSize = 1;
            bool headBias = true;

            // Float values of the model file's weight array for this configuration, in file order:
            // rechannel, per layer (conv weights, conv bias, mix-in, 1x1 weights, 1x1 bias), head
            // weights, head bias, head scale.
            std::size_t weightCount() const;

            // Samples of silence after which every history holds its steady state:
            // 1 + sum of the layers' lookbacks + the head's lookback.
            int prewarmSamples() const;

            static std::size_t layerWeightCount (int kernelSize);
        };
    } // namespace wavenet
} // namespace nam

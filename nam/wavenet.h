#pragma once

#include "nam/dsp.h"
#include "nam/wavenet_config.h"
#include "nam/wavenet_kernels.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace nam
{
    namespace wavenet
    {
        // NAM's WaveNet (one layer array, 8 channels, LeakyReLU, layer 1x1, head convolution),
        // float32 inside. Each block runs layer by layer over the whole block so a layer's weights
        // stay in cache, through kernels chosen for the processor when the model is built.
        //
        // Blocks longer than the internal block size (the last Reset's maxBufferSize, at most
        // maxInternalBlock) are processed in pieces of that size, so no call can run out of bounds
        // and the output is the same as for any other split.
        class WaveNet : public DSP
        {
        public:
            // Throws (std::invalid_argument) for a configuration WaveNetConfig refuses or a weight
            // array whose length does not match it. Buffers start sized for 512-sample blocks,
            // cleared but not prewarmed.
            WaveNet (const nlohmann::json& config, const std::vector<float>& weights, double expectedSampleRate);

            void process (double** input, double** output, int numFrames) override;
            void Reset (double sampleRate, int maxBufferSize) override;
            void prewarm() override;
            int PrewarmSamples() const override { return config.prewarmSamples(); }
            bool RestorePrewarmedState() noexcept override;

            // Which kernels this model runs ("avx2-fma", "sse2" or "scalar").
            const char* kernelName() const { return kernels->name; }

            // The longest piece one kernel call computes.
            int internalBlockSize() const { return blockSize; }

            // Past this, longer host blocks are split: larger pieces gain nothing once a layer's
            // weights are amortised, and keep more of the history out of the caches.
            static constexpr int maxInternalBlock = 256;

        private:
            // One channel-major history: 8 rows of `stride` floats, the current block at `position`
            // with `lookback` past samples before it. Blocks are appended until the buffer is full,
            // then the lookback is moved to the front (one copy per many blocks, never a ring wrap
            // inside a kernel's read).
            struct History
            {
                std::vector<float> storage;
                float* base = nullptr;
                long stride = 0;
                long lookback = 0;
                long position = 0;
            };

            struct PackedLayer
            {
                std::size_t conv, convBias, mix, mixBias; // offsets into `packed`
            };

            void pack (const std::vector<float>& weights);
            void allocate (int maxBufferSize);
            void clearHistories();
            void keepPrewarmedState();
            void runChunk (int numFrames); // input already in `condition`, result in `result`

            WaveNetConfig config;
            const kernels::KernelSet* kernels;

            std::vector<float> packed; // all weights, regrouped into the kernels' row layout
            std::vector<PackedLayer> packedLayers;
            std::size_t rechannelOffset = 0, headOffset = 0;
            float headBias = 0.0f, headScale = 1.0f;

            int blockSize = 0;
            std::vector<History> histories; // one per layer input, then the head sum

            // The lookback of every history right after the last prewarm, channel by channel,
            // history after history: all the state a new block reads.
            std::vector<float> prewarmedState;
            bool hasPrewarmedState = false;
            std::vector<float> conditionStorage, activationStorage, resultStorage;
            float* condition = nullptr;
            float* activation = nullptr;
            float* result = nullptr;
            long activationStride = 0;
            std::vector<kernels::LayerPlan> layerPlans;
            kernels::BlockPlan plan {};
        };
    } // namespace wavenet
} // namespace nam

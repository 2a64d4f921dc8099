/*
 * Runs a WaveNet model through processor-specific kernels. pack regroups the file's weights into
 * the row layout the kernels read. allocate sizes 64-byte-aligned channel-major histories and
 * builds plans that point into them, and runChunk aims the plans at the current history positions
 * and runs one block. process converts each piece of at most blockSize samples to float in
 * condition, and back from result. prewarm runs silence and keeps each history's lookback, which
 * RestorePrewarmedState copies back without allocating; Reset reallocates, clears and prewarms.
 */
#include "nam/wavenet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    // Without this register ScopedFlushDenormals is an empty object and denormals are left as they
    // are.
    #define NAM_HAVE_MXCSR 1
#else
    #define NAM_HAVE_MXCSR 0
#endif

namespace nam
{
    namespace wavenet
    {
        namespace
        {
            constexpr int numChannels = WaveNetConfig::channels;
            constexpr int defaultBufferSize = 512;
            constexpr long alignFloats = 16; // 64 bytes: a cache line, and any vector width we use

            // Samples appended to a history between two moves of its lookback; at least one block.
            constexpr long minAppendSpan = 2048;

            // For a positive multiple: roundUp(100, 16) is 112, and an exact multiple stays the
            // same.
            long roundUp (long value, long multiple) { return (value + multiple - 1) / multiple * multiple; }

            float* alignedStart (std::vector<float>& storage)
            {
                const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
                const auto misalignment = address % (alignFloats * sizeof (float));
                // The skip is counted in floats: a start 8 bytes past a 64-byte boundary skips (64
                // - 8) / 4 = 14 floats.
                const auto skip = misalignment == 0 ? 0 : (alignFloats * sizeof (float) - misalignment) / sizeof (float);
                return storage.data() + skip;
            }

            void allocateAligned (std::vector<float>& storage, float*& start, long count)
            {
                // The extra alignFloats floats absorb a skip of at most 15. assign may move the
                // data, so every pointer into storage must be taken again afterwards.
                storage.assign ((std::size_t) (count + alignFloats), 0.0f);
                start = alignedStart (storage);
            }

            // Subnormal floats can slow the multiply-adds by two orders of magnitude; a model's
            // decaying histories produce them, and no audible result depends on them.
            class ScopedFlushDenormals
            {
            public:
#if NAM_HAVE_MXCSR
                // The whole control word is saved and restored, so the host's modes return as they
                // were when the scope ends, even on an early return.
                ScopedFlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); } // FTZ | DAZ
                ~ScopedFlushDenormals() { _mm_setcsr (saved); }

            private:
                unsigned int saved;
#endif
            };
        } // namespace

        // pack reads the weights without bounds checks, so the exact count is verified first; the
        // kernel set is chosen once here and kept by pointer.
        WaveNet::WaveNet (const nlohmann::json& configJson, const std::vector<float>& weights, double expectedSampleRate)
            : DSP (expectedSampleRate),
              config (WaveNetConfig::parse (configJson)),
              kernels (&kernels::selectKernels())
        {
            const auto expected = config.weightCount();
            if (weights.size() != expected)
                throw std::invalid_argument ("WaveNet: " + std::to_string (weights.size()) + " weights given, the configuration needs "
                                             + std::to_string (expected));
            pack (weights);
            allocate (defaultBufferSize);
            clearHistories();
        }

        void WaveNet::pack (const std::vector<float>& w)
        {
            constexpr int c = numChannels;
            packed.assign (config.weightCount() + (std::size_t) config.layers.size() * c * c, 0.0f);
            std::size_t out = 0, in = 0;

            rechannelOffset = out;
            for (int i = 0; i < c; ++i)
                packed[out++] = w[in++];

            for (const auto& layer : config.layers)
            {
                const int k = layer.kernelSize;
                PackedLayer offsets {};

                // Conv weights come [out i][in j][tap t]; the kernels want one row of 8 outputs per
                // (tap, input), then the mix-in row.
                offsets.conv = out;
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < c; ++j)
                        for (int t = 0; t < k; ++t)
                            packed[offsets.conv + (std::size_t) ((t * c + j) * c + i)] = w[in++];
                // The bias follows the k * c tap rows and the one mix-in row: for kernel size 3
                // and c = 8 that is (24 + 1) * 8 = 200 floats after conv.
                offsets.convBias = offsets.conv + (std::size_t) ((k * c + 1) * c);
                for (int i = 0; i < c; ++i)
                    packed[offsets.convBias + (std::size_t) i] = w[in++];
                for (int i = 0; i < c; ++i) // mix-in: the row after the taps
                    packed[offsets.conv + (std::size_t) (k * c * c + i)] = w[in++];

                offsets.mix = offsets.convBias + c;
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < c; ++j)
                        packed[offsets.mix + (std::size_t) (j * c + i)] = w[in++];
                offsets.mixBias = offsets.mix + c * c;
                for (int i = 0; i < c; ++i)
                    packed[offsets.mixBias + (std::size_t) i] = w[in++];

                out = offsets.mixBias + c;
                packedLayers.push_back (offsets);
            }

            const int headTaps = config.headKernelSize;
            headOffset = out;
            for (int j = 0; j < c; ++j)
                for (int t = 0; t < headTaps; ++t)
                    packed[headOffset + (std::size_t) (t * c + j)] = w[in++];
            headBias = config.headBias ? w[in++] : 0.0f;

            // The last value of the array is the head scale; the configuration's "head_scale" is not used.
            headScale = w[in++];
        }

        void WaveNet::allocate (int maxBufferSize)
        {
            // The piece size is the host's maximum clamped to 1..maxInternalBlock: 1024 gives 256,
            // 0 gives 1, and the constructor's 512 gives 256.
            blockSize = std::clamp (maxBufferSize, 1, maxInternalBlock);
            const long padded = roundUp (blockSize, kernels::maxLanes);
            // Each history has room to append at least minAppendSpan samples after its lookback,
            // so its lookback moves to the front at most once per that many samples.
            const long appendSpan = std::max<long> (padded, minAppendSpan);

            histories.assign (config.layers.size() + 1, History {});
            for (std::size_t h = 0; h < histories.size(); ++h)
            {
                auto& history = histories[h];
                // History h is the input of layer h. The extra last one is the head-sum buffer,
                // whose lookback is headKernelSize - 1, so 0 for a 1x1 head.
                history.lookback = h < config.layers.size() ? config.layers[h].lookback() : config.headKernelSize - 1;
                // Each row holds the lookback, the append span and one padded block, rounded to 16
                // floats so every row start stays 64-byte aligned: lookback 1022 with a padded
                // block of 256 gives 3326, rounded to 3328.
                history.stride = roundUp (history.lookback + appendSpan + padded, alignFloats);
                allocateAligned (history.storage, history.base, history.stride * numChannels);
            }

            activationStride = roundUp (padded, alignFloats);
            allocateAligned (activationStorage, activation, activationStride * numChannels);
            allocateAligned (conditionStorage, condition, padded);
            allocateAligned (resultStorage, result, padded);

            // The plans point into packed and into the buffers just reassigned, so they are
            // rebuilt on every allocate; runChunk fills their input and output pointers for each
            // chunk.
            layerPlans.assign (config.layers.size(), kernels::LayerPlan {});
            for (std::size_t l = 0; l < config.layers.size(); ++l)
            {
                const auto& shape = config.layers[l];
                const auto& offsets = packedLayers[l];
                auto& lp = layerPlans[l];
                lp.convWeights = packed.data() + offsets.conv;
                lp.convBias = packed.data() + offsets.convBias;
                lp.mixWeights = packed.data() + offsets.mix;
                lp.mixBias = packed.data() + offsets.mixBias;
                lp.negativeSlope = shape.negativeSlope;
                lp.kernelSize = shape.kernelSize;
                lp.dilation = shape.dilation;
                lp.inputStride = histories[l].stride;
                // The last layer's 1x1 feeds nothing: the head only sees the activations.
                lp.outputStride = l + 1 < config.layers.size() ? histories[l + 1].stride : 0;
            }

            plan = {};
            plan.condition = condition;
            plan.rechannel = packed.data() + rechannelOffset;
            plan.layers = layerPlans.data();
            plan.numLayers = (int) layerPlans.size();
            plan.activation = activation;
            plan.activationStride = activationStride;
            plan.headSumStride = histories.back().stride;
            plan.headWeights = packed.data() + headOffset;
            plan.headKernelSize = config.headKernelSize;
            plan.headBias = headBias;
            plan.headScale = headScale;
            plan.output = result;
        }

        void WaveNet::clearHistories()
        {
            for (auto& history : histories)
            {
                std::fill (history.storage.begin(), history.storage.end(), 0.0f);
                // The zeroed lookback lies before position, so the first block reads silence as
                // its past.
                history.position = history.lookback;
            }
        }

        void WaveNet::Reset (double sampleRate, int maxBufferSize)
        {
            // This is cleared before reallocating. Until the prewarm inside DSP::Reset keeps a new
            // copy, RestorePrewarmedState refuses rather than restoring a copy taken from the old
            // buffers.
            hasPrewarmedState = false;
            allocate (maxBufferSize);
            clearHistories();
            // DSP::Reset calls the virtual prewarm, which runs on the new buffers and keeps the
            // prewarmed state, so this must follow allocate and clearHistories.
            DSP::Reset (sampleRate, maxBufferSize); // prewarms
        }

        void WaveNet::keepPrewarmedState()
        {
            std::size_t total = 0;
            for (const auto& history : histories)
                total += (std::size_t) (history.lookback * numChannels);

            // Lookbacks of 2, 4 and 0 need (2 + 4 + 0) * numChannels floats. resize can allocate;
            // only prewarm calls this.
            prewarmedState.resize (total);
            float* out = prewarmedState.data();

            for (const auto& history : histories)
                for (int c = 0; c < numChannels; ++c)
                {
                    // The window is the lookback samples ending just before position, the only
                    // past that the next block reads.
                    const float* row = history.base + c * history.stride + history.position - history.lookback;
                    out = std::copy (row, row + history.lookback, out);
                }

            hasPrewarmedState = true;
        }

        bool WaveNet::RestorePrewarmedState() noexcept
        {
            if (! hasPrewarmedState)
                return false;

            // A block reads no further back than each history's lookback, so the kept windows,
            // placed at the front with the position right after them, continue exactly as the
            // state they were taken from (where in its buffer a window lies changes nothing).
            const float* in = prewarmedState.data();

            for (auto& history : histories)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    std::copy (in, in + history.lookback, history.base + c * history.stride);
                    in += history.lookback;
                }

                history.position = history.lookback;
            }

            return true;
        }

        void WaveNet::prewarm()
        {
            const ScopedFlushDenormals flush;
            std::fill (condition, condition + roundUp (blockSize, kernels::maxLanes), 0.0f);
            // Whole blocks are run and their output is dropped: 1000 prewarm samples in blocks of
            // 256 run four chunks, 1024 samples.
            for (int done = 0; done < PrewarmSamples(); done += blockSize)
                runChunk (blockSize);

            keepPrewarmedState();
        }

        void WaveNet::runChunk (int numFrames)
        {
            const long padded = roundUp (numFrames, kernels::maxLanes);
            for (auto& history : histories)
            {
                // When the padded block would run past the row, each row's lookback moves to the
                // front: with stride 3328, lookback 1022, position 3200 and padded 256, 3456 >
                // 3328 triggers the move.
                if (history.position + padded > history.stride)
                {
                    for (int c = 0; c < numChannels; ++c)
                    {
                        float* row = history.base + c * history.stride;
                        // memmove is needed because source and destination overlap whenever
                        // position is less than twice the lookback.
                        std::memmove (row, row + history.position - history.lookback, sizeof (float) * (std::size_t) history.lookback);
                    }
                    history.position = history.lookback;
                }
            }

            for (std::size_t l = 0; l < layerPlans.size(); ++l)
            {
                layerPlans[l].input = histories[l].base + histories[l].position;
                layerPlans[l].output = l + 1 < layerPlans.size() ? histories[l + 1].base + histories[l + 1].position : nullptr;
            }
            plan.headSum = histories.back().base + histories.back().position;

            kernels->runBlock (plan, numFrames);

            // Positions advance by numFrames, not by padded; the padded tail lies where the next
            // block is written.
            for (auto& history : histories)
                history.position += numFrames;
        }

        void WaveNet::process (double** input, double** output, int numFrames)
        {
            if (input == nullptr || output == nullptr || input[0] == nullptr || output[0] == nullptr || numFrames <= 0)
                return;

            const ScopedFlushDenormals flush;
            const double* in = input[0];
            double* out = output[0];

            for (int done = 0; done < numFrames;)
            {
                // 600 frames with a block size of 256 run as 256, 256 and 88.
                const int n = std::min (blockSize, numFrames - done);
                const int padded = (int) roundUp (n, kernels::maxLanes);
                for (int i = 0; i < n; ++i)
                    condition[i] = static_cast<float> (in[done + i]);
                std::fill (condition + n, condition + padded, 0.0f);

                runChunk (n);

                for (int i = 0; i < n; ++i)
                    out[done + i] = static_cast<double> (result[i]);
                done += n;
            }
        }
    } // namespace wavenet
} // namespace nam

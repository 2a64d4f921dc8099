#pragma once

// The block kernels of the WaveNet runtime and their run-time selection.
//
// This header is included by the AVX2 translation unit, so it must stay free of inline library
// code: everything compiled there may use AVX2, and an inline function instantiated in it could be
// picked by the linker for the whole program and fault on older processors.

namespace nam
{
    namespace wavenet
    {
        namespace kernels
        {
            constexpr int channels = 8;

            // Blocks are computed in whole vectors of up to this many samples; every buffer a kernel
            // reads or writes at the block's position holds this much padding after the block.
            constexpr int maxLanes = 16;

            // One layer, with its buffers positioned at the block's first sample. Buffers are
            // channel-major: channel c of a buffer starts at base + c * stride, and the samples of the
            // past lie at negative offsets (the layer reads (kernelSize - 1) * dilation of them).
            struct LayerPlan
            {
                const float* convWeights; // (kernelSize * 8 + 1) rows of 8 outputs: row t*8+j is tap t (0 = oldest) from input j; the last row is the condition mix-in
                const float* convBias;    // 8
                const float* mixWeights;  // the 1x1: 8 rows of 8 outputs, row j from activation j
                const float* mixBias;     // 8
                float negativeSlope;
                int kernelSize;
                int dilation;
                float* input;
                long inputStride;
                float* output; // the next layer's input; null for the last layer, whose 1x1 is unused
                long outputStride;
            };

            struct BlockPlan
            {
                const float* condition;  // the block's input samples, zero-padded to whole vectors; 64-byte aligned
                const float* rechannel;  // 8
                LayerPlan* layers;
                int numLayers;
                float* activation;       // scratch, 8 rows of activationStride; 64-byte aligned
                long activationStride;
                float* headSum;          // sum of the layers' activations, with the head's lookback before it
                long headSumStride;
                const float* headWeights; // headKernelSize rows of 8: row t is tap t (0 = oldest)
                int headKernelSize;
                float headBias;
                float headScale;
                float* output;           // one float per sample (padded); 64-byte aligned
            };

            // Computes one block of numFrames samples; the first layer's input is written by the
            // rechannel from the condition.
            using RunBlock = void (*) (const BlockPlan& plan, int numFrames);

            struct KernelSet
            {
                const char* name;
                RunBlock runBlock;
            };

            // SSE2 on x86-64, plain C++ elsewhere. Always available.
            const KernelSet& portableKernels();

            // AVX2 + FMA and AVX-512F, or null where this build cannot provide them. Whether the
            // processor runs them is for selectKernels() to check.
            const KernelSet* avx2Kernels();
            const KernelSet* avx512Kernels();

            enum class Choice
            {
                automatic, // the fastest this processor runs: AVX-512, AVX2 + FMA, else portable
                avx2,      // AVX2 + FMA where the processor has it, else portable
                portable
            };

            // For tests and benchmarks: which kernels models built from now on use.
            void setChoice (Choice choice);

            // The kernels a new model uses under the current choice. The environment variable
            // ORNVESK_NAM_KERNELS=avx2 or =portable caps the automatic choice.
            const KernelSet& selectKernels();
        } // namespace kernels
    } // namespace wavenet
} // namespace nam

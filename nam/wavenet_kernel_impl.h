#pragma once

// The block computation, written once over a vector type V and compiled per instruction set by
// the kernel translation units (included there only, inside their target region).
//
// V provides: T, lanes, set1, load (aligned), loadu, store (aligned), storeu, add, mul,
// madd (a * b + c) and leaky (v > 0 ? v : slope * v).
//
// Vectors run along time: one vector holds `lanes` consecutive samples of one channel, so a dilated
// tap is a contiguous read from a channel-major history. Each sample is computed by the same
// sequence of operations whichever lane it falls in, so results do not depend on how a signal is
// split into blocks. A tile holds outputs x vectors accumulators; weights are broadcast from the
// packed rows, which stay in L1 while a layer sweeps the whole block.

#include "nam/wavenet_kernels.h"

#if defined(__GNUC__)
    #define NAM_UNROLL _Pragma ("GCC unroll 16")
#else
    #define NAM_UNROLL
#endif

namespace
{
    using nam::wavenet::kernels::BlockPlan;
    using nam::wavenet::kernels::LayerPlan;
    constexpr int numChannels = nam::wavenet::kernels::channels;

    template <class V>
    inline void rechannel (const BlockPlan& p, int numVectors)
    {
        constexpr int W = V::lanes;
        const LayerPlan& first = p.layers[0];
        for (int v = 0; v < numVectors; ++v)
        {
            const auto x = V::load (p.condition + v * W);
            NAM_UNROLL
            for (int c = 0; c < numChannels; ++c)
                V::storeu (first.input + c * first.inputStride + v * W, V::mul (V::set1 (p.rechannel[c]), x));
        }
    }

    // Dilated convolution + bias + condition mix-in + activation for outputs o0..o0+NO-1 over NV
    // vectors from sample n0; the activation goes to the scratch and into the head sum.
    template <class V, int NO, int NV>
    inline void convTile (const LayerPlan& layer, const BlockPlan& p, int o0, long n0, bool firstLayer)
    {
        using T = typename V::T;
        constexpr int W = V::lanes;

        T acc[NO][NV];
        NAM_UNROLL
        for (int o = 0; o < NO; ++o)
        {
            const T b = V::set1 (layer.convBias[o0 + o]);
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
                acc[o][v] = b;
        }

        const int k = layer.kernelSize;
        const long stride = layer.inputStride;
        const float* w = layer.convWeights + o0;
        for (int t = 0; t < k; ++t)
        {
            const float* src = layer.input + n0 - (long) (k - 1 - t) * layer.dilation;
            NAM_UNROLL
            for (int j = 0; j < numChannels; ++j)
            {
                T x[NV];
                NAM_UNROLL
                for (int v = 0; v < NV; ++v)
                    x[v] = V::loadu (src + j * stride + v * W);
                NAM_UNROLL
                for (int o = 0; o < NO; ++o)
                {
                    const T wb = V::set1 (w[j * numChannels + o]);
                    NAM_UNROLL
                    for (int v = 0; v < NV; ++v)
                        acc[o][v] = V::madd (wb, x[v], acc[o][v]);
                }
            }
            w += numChannels * numChannels;
        }

        {
            T x[NV];
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
                x[v] = V::load (p.condition + n0 + v * W);
            NAM_UNROLL
            for (int o = 0; o < NO; ++o)
            {
                const T wb = V::set1 (w[o]);
                NAM_UNROLL
                for (int v = 0; v < NV; ++v)
                    acc[o][v] = V::madd (wb, x[v], acc[o][v]);
            }
        }

        const T slope = V::set1 (layer.negativeSlope);
        NAM_UNROLL
        for (int o = 0; o < NO; ++o)
        {
            float* act = p.activation + (o0 + o) * p.activationStride + n0;
            float* sum = p.headSum + (o0 + o) * p.headSumStride + n0;
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
            {
                const T a = V::leaky (acc[o][v], slope);
                V::store (act + v * W, a);
                V::storeu (sum + v * W, firstLayer ? a : V::add (V::loadu (sum + v * W), a));
            }
        }
    }

    // The layer's 1x1 on the activation plus bias, added to the layer's input: the next layer's input.
    template <class V, int NO, int NV>
    inline void mixTile (const LayerPlan& layer, const BlockPlan& p, int o0, long n0)
    {
        using T = typename V::T;
        constexpr int W = V::lanes;

        T acc[NO][NV];
        NAM_UNROLL
        for (int o = 0; o < NO; ++o)
        {
            const T b = V::set1 (layer.mixBias[o0 + o]);
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
                acc[o][v] = b;
        }

        NAM_UNROLL
        for (int j = 0; j < numChannels; ++j)
        {
            T x[NV];
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
                x[v] = V::load (p.activation + j * p.activationStride + n0 + v * W);
            NAM_UNROLL
            for (int o = 0; o < NO; ++o)
            {
                const T wb = V::set1 (layer.mixWeights[j * numChannels + o0 + o]);
                NAM_UNROLL
                for (int v = 0; v < NV; ++v)
                    acc[o][v] = V::madd (wb, x[v], acc[o][v]);
            }
        }

        NAM_UNROLL
        for (int o = 0; o < NO; ++o)
        {
            const float* in = layer.input + (o0 + o) * layer.inputStride + n0;
            float* out = layer.output + (o0 + o) * layer.outputStride + n0;
            NAM_UNROLL
            for (int v = 0; v < NV; ++v)
                V::storeu (out + v * W, V::add (V::loadu (in + v * W), acc[o][v]));
        }
    }

    // Head convolution over the head sum (8 -> 1, causal), bias, then the head scale.
    template <class V, int NV>
    inline void headTile (const BlockPlan& p, long n0)
    {
        using T = typename V::T;
        constexpr int W = V::lanes;

        T acc[NV];
        NAM_UNROLL
        for (int v = 0; v < NV; ++v)
            acc[v] = V::set1 (p.headBias);

        const int k = p.headKernelSize;
        for (int t = 0; t < k; ++t)
        {
            const float* src = p.headSum + n0 - (k - 1 - t);
            const float* w = p.headWeights + t * numChannels;
            NAM_UNROLL
            for (int j = 0; j < numChannels; ++j)
            {
                const T wb = V::set1 (w[j]);
                NAM_UNROLL
                for (int v = 0; v < NV; ++v)
                    acc[v] = V::madd (wb, V::loadu (src + j * p.headSumStride + v * W), acc[v]);
            }
        }

        const T scale = V::set1 (p.headScale);
        NAM_UNROLL
        for (int v = 0; v < NV; ++v)
            V::store (p.output + n0 + v * W, V::mul (acc[v], scale));
    }

    // NO outputs by NV vectors per tile, sized by each instruction set to fill its registers; the
    // vectors left over go two, then one, at a time.
    template <class V, int NO, int NV>
    inline void convLayer (const LayerPlan& layer, const BlockPlan& p, int numVectors, bool firstLayer)
    {
        constexpr int W = V::lanes;
        int v = 0;
        for (; v + NV <= numVectors; v += NV)
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                convTile<V, NO, NV> (layer, p, o0, (long) v * W, firstLayer);
        if (NV > 2 && v + 2 <= numVectors)
        {
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                convTile<V, NO, 2> (layer, p, o0, (long) v * W, firstLayer);
            v += 2;
        }
        for (; v < numVectors; ++v)
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                convTile<V, NO, 1> (layer, p, o0, (long) v * W, firstLayer);
    }

    template <class V, int NO, int NV>
    inline void mixLayer (const LayerPlan& layer, const BlockPlan& p, int numVectors)
    {
        constexpr int W = V::lanes;
        int v = 0;
        for (; v + NV <= numVectors; v += NV)
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                mixTile<V, NO, NV> (layer, p, o0, (long) v * W);
        if (NV > 2 && v + 2 <= numVectors)
        {
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                mixTile<V, NO, 2> (layer, p, o0, (long) v * W);
            v += 2;
        }
        for (; v < numVectors; ++v)
            for (int o0 = 0; o0 < numChannels; o0 += NO)
                mixTile<V, NO, 1> (layer, p, o0, (long) v * W);
    }

    template <class V, int convOutputs, int convVectors, int mixOutputs, int mixVectors>
    void runBlock (const BlockPlan& p, int numFrames)
    {
        constexpr int W = V::lanes;
        const int numVectors = (numFrames + W - 1) / W;

        rechannel<V> (p, numVectors);
        for (int l = 0; l < p.numLayers; ++l)
        {
            const LayerPlan& layer = p.layers[l];
            convLayer<V, convOutputs, convVectors> (layer, p, numVectors, l == 0);
            if (layer.output != nullptr)
                mixLayer<V, mixOutputs, mixVectors> (layer, p, numVectors);
        }

        constexpr int headVectors = 4;
        int v = 0;
        for (; v + headVectors <= numVectors; v += headVectors)
            headTile<V, headVectors> (p, (long) v * W);
        for (; v < numVectors; ++v)
            headTile<V, 1> (p, (long) v * W);
    }
} // namespace

// AVX2 + FMA kernels, chosen at run time (the shipped build targets baseline x86-64).
//
// Everything after the target switch may use AVX2, so no library header is included there and
// the code stays in an anonymous namespace: no inline function compiled for AVX2 can be shared
// with the rest of the program and run on a processor without it.

#include "nam/wavenet_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)

    #if defined(__clang__)
        #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
    #elif defined(__GNUC__)
        #pragma GCC push_options
        #pragma GCC target("avx2,fma")
    #endif

    #include <immintrin.h>

namespace
{
    struct Avx2Vector
    {
        using T = __m256;
        static constexpr int lanes = 8;
        static T set1 (float x) { return _mm256_set1_ps (x); }
        static T load (const float* p) { return _mm256_load_ps (p); }
        static T loadu (const float* p) { return _mm256_loadu_ps (p); }
        static void store (float* p, T x) { _mm256_store_ps (p, x); }
        static void storeu (float* p, T x) { _mm256_storeu_ps (p, x); }
        static T add (T a, T b) { return _mm256_add_ps (a, b); }
        static T mul (T a, T b) { return _mm256_mul_ps (a, b); }
        static T madd (T a, T b, T c) { return _mm256_fmadd_ps (a, b, c); }
        static T leaky (T v, T slope)
        {
            return _mm256_blendv_ps (_mm256_mul_ps (v, slope), v, _mm256_cmp_ps (v, _mm256_setzero_ps(), _CMP_GT_OQ));
        }
    };
} // namespace

    #include "nam/wavenet_kernel_impl.h"

namespace
{
    void runBlockAvx2 (const nam::wavenet::kernels::BlockPlan& plan, int numFrames)
    {
        // 4 outputs x 3 vectors: 12 accumulators + 3 inputs + 1 weight fill the 16 YMM registers.
        runBlock<Avx2Vector, 4, 3, 4, 3> (plan, numFrames);
        _mm256_zeroupper();
    }
} // namespace

    #if defined(__clang__)
        #pragma clang attribute pop
    #elif defined(__GNUC__)
        #pragma GCC pop_options
    #endif

const nam::wavenet::kernels::KernelSet* nam::wavenet::kernels::avx2Kernels()
{
    static const KernelSet set { "avx2-fma", &runBlockAvx2 };
    return &set;
}

#else

const nam::wavenet::kernels::KernelSet* nam::wavenet::kernels::avx2Kernels() { return nullptr; }

#endif

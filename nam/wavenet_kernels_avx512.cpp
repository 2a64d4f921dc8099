// AVX-512 kernels, chosen at run time where the processor has AVX-512F. Twice the lanes of AVX2
// and 32 registers, so a tile holds 16 accumulators. Same rules as the AVX2 file: nothing after
// the target switch may be shared with the rest of the program.

#include "nam/wavenet_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)

    #if defined(__clang__)
        #pragma clang attribute push (__attribute__ ((target ("avx512f,avx2,fma"))), apply_to = function)
    #elif defined(__GNUC__)
        #pragma GCC push_options
        #pragma GCC target("avx512f,avx2,fma")
    #endif

    #include <immintrin.h>

namespace
{
    struct Avx512Vector
    {
        using T = __m512;
        static constexpr int lanes = 16;
        static T set1 (float x) { return _mm512_set1_ps (x); }
        static T load (const float* p) { return _mm512_load_ps (p); }
        static T loadu (const float* p) { return _mm512_loadu_ps (p); }
        static void store (float* p, T x) { _mm512_store_ps (p, x); }
        static void storeu (float* p, T x) { _mm512_storeu_ps (p, x); }
        static T add (T a, T b) { return _mm512_add_ps (a, b); }
        static T mul (T a, T b) { return _mm512_mul_ps (a, b); }
        static T madd (T a, T b, T c) { return _mm512_fmadd_ps (a, b, c); }
        static T leaky (T v, T slope)
        {
            return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (v, _mm512_setzero_ps(), _CMP_GT_OQ), _mm512_mul_ps (v, slope), v);
        }
    };
} // namespace

    #include "nam/wavenet_kernel_impl.h"

namespace
{
    void runBlockAvx512 (const nam::wavenet::kernels::BlockPlan& plan, int numFrames)
    {
        // 4 outputs x 4 vectors (64 samples, the common host block, in one tile).
        runBlock<Avx512Vector, 4, 4, 4, 4> (plan, numFrames);
        _mm256_zeroupper();
    }
} // namespace

    #if defined(__clang__)
        #pragma clang attribute pop
    #elif defined(__GNUC__)
        #pragma GCC pop_options
    #endif

const nam::wavenet::kernels::KernelSet* nam::wavenet::kernels::avx512Kernels()
{
    static const KernelSet set { "avx512", &runBlockAvx512 };
    return &set;
}

#else

const nam::wavenet::kernels::KernelSet* nam::wavenet::kernels::avx512Kernels() { return nullptr; }

#endif

// The fallback kernels every processor runs: SSE2 (part of x86-64) or plain C++ elsewhere. They
// multiply and add separately, so they match the fused AVX2 kernels within float rounding.

#include "nam/wavenet_kernels.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    // MSVC on x64 does not define __SSE2__ but always has SSE2. A 32-bit MSVC build with
    // /arch:SSE2 or above reports it through _M_IX86_FP.
    #define NAM_PORTABLE_SSE2 1
    #include <emmintrin.h>
#else
    #define NAM_PORTABLE_SSE2 0
#endif

namespace
{
#if NAM_PORTABLE_SSE2
    struct PortableVector
    {
        using T = __m128;
        // With 4 lanes and 64 frames there are 16 vectors. That makes five 3-vector tiles, then
        // one single-vector tile, because the 2-vector step needs two vectors left.
        static constexpr int lanes = 4;
        static T set1 (float x) { return _mm_set1_ps (x); }
        static T load (const float* p) { return _mm_load_ps (p); }
        static T loadu (const float* p) { return _mm_loadu_ps (p); }
        static void store (float* p, T x) { _mm_store_ps (p, x); }
        static void storeu (float* p, T x) { _mm_storeu_ps (p, x); }
        static T add (T a, T b) { return _mm_add_ps (a, b); }
        static T mul (T a, T b) { return _mm_mul_ps (a, b); }
        // The product is rounded before the add, unlike the fused multiply-add of the AVX2 and
        // AVX-512 sets, so results differ from theirs in the last bits.
        static T madd (T a, T b, T c) { return _mm_add_ps (_mm_mul_ps (a, b), c); }
        static T leaky (T v, T slope)
        {
            // The mask is all ones only where v > 0. A zero or NaN lane takes v * slope, so v = -2
            // with slope 0.01 gives -0.02.
            const T positive = _mm_cmpgt_ps (v, _mm_setzero_ps());
            return _mm_or_ps (_mm_and_ps (positive, v), _mm_andnot_ps (positive, _mm_mul_ps (v, slope)));
        }
    };
    constexpr const char* portableName = "sse2";
#else
    struct PortableVector
    {
        using T = float;
        // Each vector is one sample, so numVectors equals numFrames and no lane padding is read.
        static constexpr int lanes = 1;
        static T set1 (float x) { return x; }
        static T load (const float* p) { return *p; }
        static T loadu (const float* p) { return *p; }
        static void store (float* p, T x) { *p = x; }
        static void storeu (float* p, T x) { *p = x; }
        static T add (T a, T b) { return a + b; }
        static T mul (T a, T b) { return a * b; }
        static T madd (T a, T b, T c) { return a * b + c; }
        static T leaky (T v, T slope) { return v > 0.0f ? v : v * slope; }
    };
    constexpr const char* portableName = "scalar";
#endif
} // namespace

#include "nam/wavenet_kernel_impl.h"

namespace nam
{
    namespace wavenet
    {
        namespace kernels
        {
            const KernelSet& portableKernels()
            {
                // Uses the same tile shape as the AVX2 set: 4 outputs by 3 vectors, which covers
                // 12 samples here.
                static const KernelSet set { portableName, &runBlock<PortableVector, 4, 3, 4, 3> };
                return set;
            }
        } // namespace kernels
    } // namespace wavenet
} // namespace nam

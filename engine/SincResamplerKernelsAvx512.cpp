// AVX-512F kernels (with AVX2 and FMA), chosen at run time (the build targets baseline x86-64).
// Every function here that uses them names its own target, so nothing compiled for them ends up
// in code that runs before the processor has been checked; the entry point at the end is
// baseline code.

#include "engine/SincResamplerKernelImpl.h"

#if ORNVESK_SINC_X86_KERNELS

namespace vevodovaru::sinc
{
    namespace
    {
        // GCC 12 reports the AVX-512 intrinsics' deliberately undefined pass-through operands as
        // uninitialised wherever they are inlined (a known false positive inside the header).
       #if defined(__GNUC__) && ! defined(__clang__)
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wuninitialized"
        #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
       #endif

        // Eight doubles per register: one register per partial sum, sixteen taps per step.
        struct Avx512Kernels
        {
            // One group's products of sixteen weights (as two double vectors) with x; the last
            // group reads only its real taps.
            __attribute__ ((target ("avx512f,avx2,fma"), always_inline))
            static inline void add (const Stream& s, __m512d& a, __m512d& b, __m512d w0, __m512d w1, const float* x, bool last) noexcept
            {
                if (! last)
                {
                    // Converting straight from memory saves splitting a register.
                    a = _mm512_fmadd_pd (w0, _mm512_cvtps_pd (_mm256_loadu_ps (x)), a);
                    b = _mm512_fmadd_pd (w1, _mm512_cvtps_pd (_mm256_loadu_ps (x + 8)), b);
                    return;
                }

                const __m512 v = _mm512_maskz_loadu_ps ((__mmask16) ((1u << s.lastTaps) - 1u), x);
                const __m256 high = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1));
                a = _mm512_fmadd_pd (w0, _mm512_cvtps_pd (_mm512_castps512_ps256 (v)), a);
                b = _mm512_fmadd_pd (w1, _mm512_cvtps_pd (high), b);
            }

            template <int G>
            __attribute__ ((target ("avx512f,avx2,fma"), always_inline))
            static inline void interpolatedSide (const Stream& s, const float* row, float frac, const float* x, __m512d& a, __m512d& b) noexcept
            {
                const __m512 f = _mm512_set1_ps (frac);
                const int groups = groupsOf<G> (s);

                for (int q = 0; q < groups; ++q, row += 2 * group, x += group)
                {
                    __m512 p = _mm512_mul_ps (f, _mm512_loadu_ps (row + group));
                    ORNVESK_SINC_KEEP_ROUNDED (p);
                    const __m512 g = _mm512_add_ps (p, _mm512_loadu_ps (row));
                    const __m256 high = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (g), 1));

                    add (s, a, b, _mm512_cvtps_pd (_mm512_castps512_ps256 (g)), _mm512_cvtps_pd (high), x, q + 1 == groups);
                }
            }

            template <int G>
            __attribute__ ((target ("avx512f,avx2,fma"), always_inline))
            static inline void weightedSide (const Stream& s, const double* w, const float* x, __m512d& a, __m512d& b) noexcept
            {
                const int groups = groupsOf<G> (s);

                for (int q = 0; q < groups; ++q, w += group, x += group)
                    add (s, a, b, _mm512_loadu_pd (w), _mm512_loadu_pd (w + 8), x, q + 1 == groups);
            }

            // The eight lane totals of eight outputs (one register each), added by the fixed tree
            // side by side: (l, l + 4), then (l, l + 2), then (l, l + 1).
            __attribute__ ((target ("avx512f,avx2,fma"), always_inline))
            static inline __m512d totals (const __m512d* v) noexcept
            {
                // [t of output 2k | t of output 2k + 1], t_l = S_l + S_(l + 4).
                __m512d t[4];
                for (int k = 0; k < 4; ++k)
                    t[k] = _mm512_add_pd (_mm512_shuffle_f64x2 (v[2 * k], v[2 * k + 1], 0x44),
                                          _mm512_shuffle_f64x2 (v[2 * k], v[2 * k + 1], 0xee));

                // [u of 4k, 4k + 1, 4k + 2, 4k + 3 in pairs], u_l = t_l + t_(l + 2).
                __m512d u[2];
                for (int k = 0; k < 2; ++k)
                    u[k] = _mm512_add_pd (_mm512_shuffle_f64x2 (t[2 * k], t[2 * k + 1], 0x88),
                                          _mm512_shuffle_f64x2 (t[2 * k], t[2 * k + 1], 0xdd));

                // u0 + u1 of outputs 0 4 1 5 2 6 3 7, then into output order.
                const __m512d r = _mm512_add_pd (_mm512_unpacklo_pd (u[0], u[1]), _mm512_unpackhi_pd (u[0], u[1]));
                return _mm512_permutexvar_pd (_mm512_setr_epi64 (0, 2, 4, 6, 1, 3, 5, 7), r);
            }

            template <int G, bool fixed>
            __attribute__ ((target ("avx512f,avx2,fma"), noinline))
            static void sums (const Stream& s, const Batch& b, int n, float* out) noexcept
            {
                __m512d lanes[batchSize];

                for (int o = 0; o < batchSize; ++o)
                {
                    __m512d aL = _mm512_setzero_pd(), bL = aL, aR = aL, bR = aL;

                    if (o < n)
                    {
                        if (fixed)
                        {
                            weightedSide<G> (s, b.weights[o], b.left[o], aL, bL);
                            weightedSide<G> (s, b.weights[o] + s.paddedTaps, b.right[o], aR, bR);
                        }
                        else
                        {
                            interpolatedSide<G> (s, b.rowL[o], b.fracL[o], b.left[o], aL, bL);
                            interpolatedSide<G> (s, b.rowR[o], b.fracR[o], b.right[o], aR, bR);
                        }
                    }

                    lanes[o] = _mm512_add_pd (_mm512_add_pd (aL, bL), _mm512_add_pd (aR, bR));
                }

                const __m256 results = _mm512_cvtpd_ps (totals (lanes));

                if (n == batchSize)
                {
                    _mm256_storeu_ps (out, results);
                }
                else
                {
                    alignas (32) float spare[batchSize];
                    _mm256_store_ps (spare, results);
                    std::copy (spare, spare + n, out);
                }
            }
        };

        struct Avx512Lanes
        {
            template <int K>
            __attribute__ ((target ("avx512f,avx2,fma")))
            static void phase (int taps, const double* w, const LaneTaps<K>& tap, float* out) noexcept
            {
                __m512d sum[4];
                for (int u = 0; u < 4; ++u)
                    sum[u] = _mm512_setzero_pd();

                // As in Avx2Lanes.
                int t = 0;
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                        sum[u] = _mm512_fmadd_pd (_mm512_set1_pd (w[t + u]), _mm512_cvtps_pd (_mm256_loadu_ps (tap.start[u % K] + t / K + u / K)), sum[u]);

                for (; t < taps; ++t)
                    sum[t & 3] = _mm512_fmadd_pd (_mm512_set1_pd (w[t]), _mm512_cvtps_pd (_mm256_loadu_ps (tap (t))), sum[t & 3]);

                _mm256_store_ps (out, _mm512_cvtpd_ps (_mm512_add_pd (_mm512_add_pd (sum[0], sum[1]), _mm512_add_pd (sum[2], sum[3]))));
            }

            // Both phases from one load of each eight samples.
            __attribute__ ((target ("avx512f,avx2,fma")))
            static void phasePair (int taps, const double* w0, const double* w1, const LaneTaps<1>& tap, float* out0, float* out1) noexcept
            {
                __m512d sum0[4], sum1[4];
                for (int u = 0; u < 4; ++u)
                    sum0[u] = sum1[u] = _mm512_setzero_pd();

                int t = 0;
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                    {
                        const __m512d x = _mm512_cvtps_pd (_mm256_loadu_ps (tap.start[0] + t + u));
                        sum0[u] = _mm512_fmadd_pd (_mm512_set1_pd (w0[t + u]), x, sum0[u]);
                        sum1[u] = _mm512_fmadd_pd (_mm512_set1_pd (w1[t + u]), x, sum1[u]);
                    }

                for (; t < taps; ++t)
                {
                    const __m512d x = _mm512_cvtps_pd (_mm256_loadu_ps (tap (t)));
                    sum0[t & 3] = _mm512_fmadd_pd (_mm512_set1_pd (w0[t]), x, sum0[t & 3]);
                    sum1[t & 3] = _mm512_fmadd_pd (_mm512_set1_pd (w1[t]), x, sum1[t & 3]);
                }

                _mm256_store_ps (out0, _mm512_cvtpd_ps (_mm512_add_pd (_mm512_add_pd (sum0[0], sum0[1]), _mm512_add_pd (sum0[2], sum0[3]))));
                _mm256_store_ps (out1, _mm512_cvtpd_ps (_mm512_add_pd (_mm512_add_pd (sum1[0], sum1[1]), _mm512_add_pd (sum1[2], sum1[3]))));
            }
        };

        struct Avx512Loop
        {
            template <int G, bool fixed>
            __attribute__ ((target ("avx512f,avx2,fma")))
            static int run (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
            {
                return produceWith<Avx512Kernels, Avx512Lanes, G, fixed> (s, readPos, output, maxOutput);
            }
        };

       #if defined(__GNUC__) && ! defined(__clang__)
        #pragma GCC diagnostic pop
       #endif
    }

    int produceAvx512 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
    {
        return produceFor<Avx512Loop> (s, readPos, output, maxOutput);
    }
}

#endif

// AVX2 + FMA kernels, chosen at run time (the build targets baseline x86-64). Every function here
// that uses them names its own target, so nothing compiled for them ends up in code that runs
// before the processor has been checked; the entry point at the end is baseline code.

#include "engine/SincResamplerKernelImpl.h"

#if ORNVESK_SINC_X86_KERNELS

namespace vevodovaru::sinc
{
    namespace
    {
        //==============================================================================================
        // Four doubles per register: lanes 0-3 and 4-7 of each partial sum in two registers.
        struct Avx2Kernels
        {
            // Two partial sums per side, each in eight lanes: a0 and a1 hold lanes 0-3 and 4-7 of
            // A, and b0 and b1 hold those of B. Within a group, taps 0-7 go to A and taps 8-15 go
            // to B, so tap m lands in lane m mod 8 of A when m mod 16 < 8.
            struct Sums
            {
                __m256d a0, a1, b0, b1;
            };

            // One group's products of sixteen weights (as four double vectors) with x; the last
            // group reads only its real taps.
            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void add (const Stream& s, Sums& z, __m256d w0, __m256d w1, __m256d w2, __m256d w3, const float* x, bool last) noexcept
            {
                __m128 x0, x1, x2, x3;

                // Only the last group can hold padding, so only it pays for masked loads.
                if (! last)
                {
                    x0 = _mm_loadu_ps (x);
                    x1 = _mm_loadu_ps (x + 4);
                    x2 = _mm_loadu_ps (x + 8);
                    x3 = _mm_loadu_ps (x + 12);
                }
                else
                {
                    // lastMask is 32-byte aligned, so each quarter loads aligned. Masked-out lanes
                    // read as zero, so a non-finite sample past the real taps meets the zero
                    // weight as 0 rather than NaN.
                    const auto* mask = reinterpret_cast<const __m128i*> (s.lastMask);
                    x0 = _mm_maskload_ps (x, _mm_load_si128 (mask));
                    x1 = _mm_maskload_ps (x + 4, _mm_load_si128 (mask + 1));
                    x2 = _mm_maskload_ps (x + 8, _mm_load_si128 (mask + 2));
                    x3 = _mm_maskload_ps (x + 12, _mm_load_si128 (mask + 3));
                }

                // Each weight has a float value, so its product with a widened float sample is
                // exact in double, and the fused multiply-add rounds only where a separate add
                // would.
                z.a0 = _mm256_fmadd_pd (w0, _mm256_cvtps_pd (x0), z.a0);
                z.a1 = _mm256_fmadd_pd (w1, _mm256_cvtps_pd (x1), z.a1);
                z.b0 = _mm256_fmadd_pd (w2, _mm256_cvtps_pd (x2), z.b0);
                z.b1 = _mm256_fmadd_pd (w3, _mm256_cvtps_pd (x3), z.b1);
            }

            template <int G>
            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void interpolatedSide (const Stream& s, const float* row, float frac, const float* x, Sums& z) noexcept
            {
                const __m256 f = _mm256_set1_ps (frac);
                const int groups = groupsOf<G> (s);

                // Each group's row holds sixteen table entries followed by their sixteen
                // differences, so the row moves 32 floats while the samples move 16.
                for (int q = 0; q < groups; ++q, row += 2 * group, x += group)
                {
                    __m256 p0 = _mm256_mul_ps (f, _mm256_loadu_ps (row + group));
                    __m256 p1 = _mm256_mul_ps (f, _mm256_loadu_ps (row + group + 8));
                    // Keeps frac x difference rounded to float before the add, as the scalar
                    // formula does; fused, the weight could differ in its last bits from the
                    // portable kernel's.
                    ORNVESK_SINC_KEEP_ROUNDED (p0);
                    ORNVESK_SINC_KEEP_ROUNDED (p1);
                    const __m256 g0 = _mm256_add_ps (p0, _mm256_loadu_ps (row));
                    const __m256 g1 = _mm256_add_ps (p1, _mm256_loadu_ps (row + 8));

                    // The sixteen float weights widen to doubles in four quarters, matching the
                    // four sample quarters that add loads.
                    add (s, z, _mm256_cvtps_pd (_mm256_castps256_ps128 (g0)), _mm256_cvtps_pd (_mm256_extractf128_ps (g0, 1)),
                         _mm256_cvtps_pd (_mm256_castps256_ps128 (g1)), _mm256_cvtps_pd (_mm256_extractf128_ps (g1, 1)),
                         x, q + 1 == groups);
                }
            }

            template <int G>
            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void weightedSide (const Stream& s, const double* w, const float* x, Sums& z) noexcept
            {
                const int groups = groupsOf<G> (s);

                // Fixed-phase weights are already doubles, sixteen per group with no differences;
                // the right side's weights start at w + paddedTaps.
                for (int q = 0; q < groups; ++q, w += group, x += group)
                    add (s, z, _mm256_loadu_pd (w), _mm256_loadu_pd (w + 4), _mm256_loadu_pd (w + 8), _mm256_loadu_pd (w + 12),
                         x, q + 1 == groups);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline float total (const Sums& l, const Sums& r) noexcept
            {
                // For lanes S0..S7, t holds S0+S4, S1+S5, S2+S6 and S3+S7. u then holds
                // (S0+S4)+(S2+S6) and (S1+S5)+(S3+S7), and the last add joins those two.
                const __m256d s0 = _mm256_add_pd (_mm256_add_pd (l.a0, l.b0), _mm256_add_pd (r.a0, r.b0));   // lanes 0-3
                const __m256d s1 = _mm256_add_pd (_mm256_add_pd (l.a1, l.b1), _mm256_add_pd (r.a1, r.b1));   // lanes 4-7
                const __m256d t = _mm256_add_pd (s0, s1);
                const __m128d u = _mm_add_pd (_mm256_castpd256_pd128 (t), _mm256_extractf128_pd (t, 1));
                return (float) _mm_cvtsd_f64 (_mm_add_sd (u, _mm_unpackhi_pd (u, u)));
            }

            template <int G, bool fixed>
            __attribute__ ((target ("avx2,fma"), noinline))
            static void sums (const Stream& s, const Batch& b, int n, float* out) noexcept
            {
                // One call per batch of up to eight located outputs, each summed from freshly
                // zeroed accumulators.
                for (int o = 0; o < n; ++o)
                {
                    const __m256d zero = _mm256_setzero_pd();
                    Sums l { zero, zero, zero, zero }, r { zero, zero, zero, zero };

                    if (fixed)
                    {
                        weightedSide<G> (s, b.weights[o], b.left[o], l);
                        weightedSide<G> (s, b.weights[o] + s.paddedTaps, b.right[o], r);
                    }
                    else
                    {
                        interpolatedSide<G> (s, b.rowL[o], b.fracL[o], b.left[o], l);
                        interpolatedSide<G> (s, b.rowR[o], b.fracR[o], b.right[o], r);
                    }

                    out[o] = total (l, r);
                }
            }
        };

        // Eight outputs of one phase per pair of registers, with lanes 0-3 in lo and 4-7 in hi;
        // four such pairs hold the partial sums P0..P3.
        struct Avx2Lanes
        {
            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void add (const double* w, const float* x, __m256d& lo, __m256d& hi) noexcept
            {
                const __m256d weight = _mm256_broadcast_sd (w);
                lo = _mm256_fmadd_pd (weight, _mm256_cvtps_pd (_mm_loadu_ps (x)), lo);
                hi = _mm256_fmadd_pd (weight, _mm256_cvtps_pd (_mm_loadu_ps (x + 4)), hi);
            }

            template <int K>
            __attribute__ ((target ("avx2,fma")))
            static void phase (int taps, const double* w, const LaneTaps<K>& tap, float* out) noexcept
            {
                __m256d lo[4], hi[4];
                for (int u = 0; u < 4; ++u)
                    lo[u] = hi[u] = _mm256_setzero_pd();

                // Four taps a step, each to its own partial sum; K divides 4, so tap t + u is
                // start[u mod K] + t / K + u / K.
                int t = 0;
                // With t a multiple of 4 and K dividing 4, (t + u) mod K is u mod K and (t + u) /
                // K is t / K + u / K. For K = 2, t = 4, u = 3 that gives start[1] + 3, the same
                // tap operator() finds.
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                        add (w + t + u, tap.start[u % K] + t / K + u / K, lo[u], hi[u]);

                // Taps left over when 2 halfTaps is not a multiple of 4 keep the t mod 4
                // assignment, so the order of the partial sums does not change.
                for (; t < taps; ++t)
                    add (w + t, tap (t), lo[t & 3], hi[t & 3]);

                store (lo, hi, out);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void store (const __m256d* lo, const __m256d* hi, float* out) noexcept
            {
                // The aligned stores need out on a 16-byte boundary, which the callers' alignas
                // (64) arrays of eight floats give.
                const __m128 low = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_add_pd (lo[0], lo[1]), _mm256_add_pd (lo[2], lo[3])));
                const __m128 high = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_add_pd (hi[0], hi[1]), _mm256_add_pd (hi[2], hi[3])));
                _mm_store_ps (out, low);
                _mm_store_ps (out + 4, high);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void addPair (const double* w0, const double* w1, const float* x,
                                        __m256d& lo0, __m256d& hi0, __m256d& lo1, __m256d& hi1) noexcept
            {
                // Both phases read the same eight samples at this tap, so they are loaded and
                // widened once and feed four multiply-adds.
                const __m256d a = _mm256_cvtps_pd (_mm_loadu_ps (x));
                const __m256d b = _mm256_cvtps_pd (_mm_loadu_ps (x + 4));
                const __m256d v0 = _mm256_broadcast_sd (w0);
                const __m256d v1 = _mm256_broadcast_sd (w1);
                lo0 = _mm256_fmadd_pd (v0, a, lo0);
                hi0 = _mm256_fmadd_pd (v0, b, hi0);
                lo1 = _mm256_fmadd_pd (v1, a, lo1);
                hi1 = _mm256_fmadd_pd (v1, b, hi1);
            }

            // Both phases from one load of each eight samples.
            __attribute__ ((target ("avx2,fma")))
            static void phasePair (int taps, const double* w0, const double* w1, const LaneTaps<1>& tap, float* out0, float* out1) noexcept
            {
                __m256d lo0[4], hi0[4], lo1[4], hi1[4];
                for (int u = 0; u < 4; ++u)
                    lo0[u] = hi0[u] = lo1[u] = hi1[u] = _mm256_setzero_pd();

                int t = 0;
                // K is 1 here, so tap (t + u) is start[0] + t + u, consecutive samples.
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                        addPair (w0 + t + u, w1 + t + u, tap (t + u), lo0[u], hi0[u], lo1[u], hi1[u]);

                for (; t < taps; ++t)
                    addPair (w0 + t, w1 + t, tap (t), lo0[t & 3], hi0[t & 3], lo1[t & 3], hi1[t & 3]);

                store (lo0, hi0, out0);
                store (lo1, hi1, out1);
            }
        };

        struct Avx2Loop
        {
            // Carries the AVX2 target, so the forced-inline loops of produceWith expanded here are
            // compiled with AVX2 and FMA.
            template <int G, bool fixed>
            __attribute__ ((target ("avx2,fma")))
            static int run (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
            {
                return produceWith<Avx2Kernels, Avx2Lanes, G, fixed> (s, readPos, output, maxOutput);
            }
        };
    }

    // Baseline code: it only switches on the stream's group count and phases before calling a run
    // instance, so the dispatch itself needs no AVX2.
    int produceAvx2 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
    {
        return produceFor<Avx2Loop> (s, readPos, output, maxOutput);
    }
}

#endif

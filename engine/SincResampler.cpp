#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>

// ORNVESK_SINC_MAX_KERNEL (0 portable, 1 AVX2, 2 AVX-512) caps the run-time choice, for
// comparing the kernels on one machine.
#ifndef ORNVESK_SINC_MAX_KERNEL
 #define ORNVESK_SINC_MAX_KERNEL 2
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) \
    && ORNVESK_SINC_MAX_KERNEL > 0
 #define ORNVESK_SINC_X86_KERNELS 1
 // GCC 12 reports the AVX-512 intrinsics' deliberately undefined pass-through operands as
 // possibly uninitialised wherever they are inlined (a known false positive inside the header).
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic push
  #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #include <immintrin.h>
  #pragma GCC diagnostic pop
 #else
  #include <immintrin.h>
 #endif
#else
 #define ORNVESK_SINC_X86_KERNELS 0
#endif

#if defined(__GNUC__) || defined(__clang__)
 #define ORNVESK_SINC_INLINE __attribute__ ((always_inline)) inline
#elif defined(_MSC_VER)
 #define ORNVESK_SINC_INLINE __forceinline
#else
 #define ORNVESK_SINC_INLINE inline
#endif

namespace vevodovaru
{
    double besselI0 (double z) noexcept
    {
        const double y = z * z * 0.25;
        double sum = 1.0;
        double term = 1.0;

        // Converges fast for the betas used here (about 25 terms at 8.6); the cap keeps a huge or
        // non-finite argument from looping forever.
        for (int k = 1; k <= 59; ++k)
        {
            term = term * (y / (double) (k * k));
            sum = sum + term;

            if (sum * 1e-14 > term)
                break;
        }

        return sum;
    }

    /*  How process() computes an output, and why it equals the plain formula bit for bit.

        The plain formula, for the output at input position p with i = floor(p) and f = p - i:
            acc = 0; for k = 1 - halfTaps .. halfTaps:
                d = |f - k| x 512; j = (int) d;
                g = (float) (d - j) x (table[j + 1] - table[j]) + table[j]      (single precision)
                acc += (double) g x (double) history[i + k]                      (double precision)

        f - k is exact in double: f is a multiple of the ulp of p, and |f - k| <= halfTaps <= p.
        So for the taps k = -m (m >= 0), d = 512 f + 512 m exactly, j = jL + 512 m and d - j equals
        the k = 0 tap's fraction; for k = m + 1, d = 512 (1 - f) + 512 m, j = jR + 512 m, with the
        k = 1 tap's fraction. Each output therefore needs two fractions and two table phases
        (jL in 0 .. 511, jR in 0 .. 512), and its taps on each side are table entries 512 apart:
        row jL / jR of `phaseRows`, which stores them contiguously together with the differences
        table[j + 1] - table[j] (the same single-precision subtraction the formula does).

        Outputs are computed in batches of up to 16, in two passes:
          1. weights: per output, g for every tap, by the same single-precision multiply and add;
             the vector code keeps the product rounded on its own (no fused multiply-add);
          2. sums: per output, acc += (double) g x history, in tap order. The double product of two
             floats is exact, so only the additions round, and each output's additions stay in
             order; outputs are independent, so they share vectors, one output per lane. The
             products are formed along the taps (where weights and history are contiguous) and
             transposed before they are added.
        The history comes from `mirror`, a double copy of the ring stored twice over, so an
        output's taps are one contiguous run however the ring wraps.

        Kernels: portable C++, AVX2 (4 lanes) and AVX-512 (8 lanes), chosen at run time in init. */

    namespace
    {
        constexpr int phaseCount = SincResampler::tableResolution + 1;
        constexpr int lanes = SincResampler::batchSize;
        constexpr int mirrorPadding = 16;   // doubles before and after the mirrored ring

        enum Kernel
        {
            portableKernel = 0,
            avx2Kernel = 1,
            avx512Kernel = 2
        };

        template <typename Value>
        Value* alignTo64 (Value* p) noexcept
        {
            const auto address = reinterpret_cast<std::uintptr_t> (p);
            return reinterpret_cast<Value*> (address + ((0 - address) & 63));
        }

        // Layout of the batch's weights, per kernel:
        //  - portable: one row per output, tap t at row + t;
        //  - vector kernels: groups of G taps (8 for AVX2, 16 for AVX-512, as many as one weights
        //    step makes); per group, 16 runs of G floats, one per output. Tap t sits at position
        //    t + lead, lead = paddedTaps - halfTaps, so that both halves of the kernel start on a
        //    group boundary: the left half fills positions 0 .. paddedTaps, the right half
        //    paddedTaps .. 2 paddedTaps, padding at the two ends.

        // What the output loop reads and advances.
        struct Stream
        {
            const float* rows;
            int rowStride;
            int halfTaps;
            int paddedTaps;
            int lead;               // vector layout offset: paddedTaps - halfTaps
            int portableStride;     // portable layout row length
            const double* history;  // the mirrored ring (after its front padding)
            std::int64_t size;
            std::int64_t writeIndex;
            double step;
            double readPos;
            float* weights;         // the batch's weights, 64-byte aligned
        };

        // One output's position: table phases and fractions of both sides, and its history.
        struct Position
        {
            int jL, jR;
            float fracL, fracR;
            const double* x;
        };

        // Ring slots of a call's outputs. All of them lie within the history the ring holds (the
        // overrun guard sees to that), so their oldest taps span less than one ring length from
        // the first output's: one wrap at most.
        struct Cursor
        {
            bool started = false;
            std::int64_t firstI = 0;
            std::int64_t firstSlot = 0;
        };

        // Works out the position of the output at readPos and advances readPos; false when the
        // output's newest tap has not arrived yet.
        ORNVESK_SINC_INLINE bool nextPosition (const Stream& s, double& readPos, Cursor& cursor, Position& out) noexcept
        {
            const double pos = readPos;

            // A position is never negative; a non-finite or absurdly large one (a broken set-up)
            // would index outside the ring.
            if (! (pos >= 0.0 && pos < 4.0e15))
                return false;

            const auto i = (std::int64_t) pos;   // floor, as pos >= 0

            if (i + s.halfTaps >= s.writeIndex)
                return false;

            const double f = pos - (double) i;
            const double dL = std::abs (f) * (double) SincResampler::tableResolution;         // tap k = 0
            const double dR = std::abs (f - 1.0) * (double) SincResampler::tableResolution;   // tap k = 1
            out.jL = (int) dL;
            out.jR = (int) dR;
            out.fracL = (float) (dL - (double) out.jL);
            out.fracR = (float) (dR - (double) out.jR);

            if (! cursor.started)
            {
                // A ring index, also for the (never reached) positions below halfTaps - 1.
                cursor.started = true;
                cursor.firstI = i;
                cursor.firstSlot = ((i + 1 - s.halfTaps) % s.size + s.size) % s.size;
            }

            auto slot = cursor.firstSlot + (i - cursor.firstI);
            if (slot >= s.size)
                slot -= s.size;

            out.x = s.history + slot;
            readPos = s.step + pos;
            return true;
        }

        // Drives the batches: positions and weights output by output, then the sums of the batch.
        template <typename Kernels>
        ORNVESK_SINC_INLINE int produce (Stream& stream, float* output, int maxOutput) noexcept
        {
            // A local copy: the kernels' vector stores may alias anything, and the position must
            // not go through memory from one output to the next.
            const Stream s = stream;
            double readPos = stream.readPos;
            Cursor cursor;
            int count = 0;
            bool more = true;

            while (more && count < maxOutput)
            {
                const double* x[lanes];
                int n = 0;

                for (; n < lanes && count + n < maxOutput; ++n)
                {
                    Position p;
                    if (! nextPosition (s, readPos, cursor, p))
                    {
                        more = false;
                        break;
                    }

                    Kernels::weights (s, n, p);
                    x[n] = p.x;
                }

                if (n == 0)
                    break;

                // Spare lanes repeat the last output's history over stale weights (always finite
                // numbers); their sums are discarded.
                const int used = (n + Kernels::laneGroup - 1) / Kernels::laneGroup * Kernels::laneGroup;
                for (int l = n; l < used; ++l)
                    x[l] = x[n - 1];

                double sums[lanes];
                Kernels::sums (s, x, used, sums);

                for (int l = 0; l < n; ++l)
                    output[count + l] = (float) sums[l];

                count += n;
            }

            stream.readPos = readPos;
            return count;
        }

        //==============================================================================================
        struct PortableKernels
        {
            static constexpr int laneGroup = 4;

            static void weights (const Stream& s, int lane, const Position& p) noexcept
            {
                const int h = s.halfTaps;
                const float* rowL = s.rows + (std::size_t) p.jL * (std::size_t) s.rowStride;
                const float* rowR = s.rows + (std::size_t) p.jR * (std::size_t) s.rowStride;
                float* left = s.weights + (std::size_t) lane * (std::size_t) s.portableStride + h - 1;
                float* right = left + 1;

                for (int m = 0; m < h; ++m)
                {
                    const int e = 16 * (m >> 3) + (m & 7);
                    left[-m] = p.fracL * rowL[e + 8] + rowL[e];    // tap k = -m
                    right[m] = p.fracR * rowR[e + 8] + rowR[e];    // tap k = m + 1
                }
            }

            // Four outputs at a time, each with its own in-order sum.
            static void sums (const Stream& s, const double* const* x, int used, double* out) noexcept
            {
                const int numTaps = 2 * s.halfTaps;
                const auto stride = (std::size_t) s.portableStride;

                for (int first = 0; first < used; first += 4)
                {
                    const float* w0 = s.weights + (std::size_t) first * stride;
                    const float* w1 = w0 + stride;
                    const float* w2 = w1 + stride;
                    const float* w3 = w2 + stride;
                    const double* x0 = x[first];
                    const double* x1 = x[first + 1];
                    const double* x2 = x[first + 2];
                    const double* x3 = x[first + 3];
                    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;

                    for (int t = 0; t < numTaps; ++t)
                    {
                        a0 += (double) w0[t] * x0[t];
                        a1 += (double) w1[t] * x1[t];
                        a2 += (double) w2[t] * x2[t];
                        a3 += (double) w3[t] * x3[t];
                    }

                    out[first] = a0;
                    out[first + 1] = a1;
                    out[first + 2] = a2;
                    out[first + 3] = a3;
                }
            }
        };

        int producePortable (Stream& s, float* output, int maxOutput) noexcept
        {
            return produce<PortableKernels> (s, output, maxOutput);
        }

       #if ORNVESK_SINC_X86_KERNELS
        // An empty statement the compiler cannot see through: the single-precision product stays
        // rounded on its own and is never fused with the following add (the AVX-512 target
        // includes FMA, and GCC contracts vector expressions).
        #define ORNVESK_SINC_KEEP_ROUNDED(v) asm ("" : "+v" (v))

        //==============================================================================================
        struct Avx2Kernels
        {
            static constexpr int laneGroup = 4;
            static constexpr int groupFloats = 8 * lanes;

            // Eight taps per step.
            __attribute__ ((target ("avx2")))
            static void weights (const Stream& s, int lane, const Position& p) noexcept
            {
                // Locals: the vector stores may alias anything, which would reload these each step.
                const int paddedTaps = s.paddedTaps;   // layout position of tap k = 1
                const float* rowL = s.rows + (std::size_t) p.jL * (std::size_t) s.rowStride;
                const float* rowR = s.rows + (std::size_t) p.jR * (std::size_t) s.rowStride;
                float* w = s.weights + lane * 8;
                const __m256 fL = _mm256_set1_ps (p.fracL);
                const __m256 fR = _mm256_set1_ps (p.fracR);
                const __m256i reversed = _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0);

                // Taps k = -c .. -(c + 7): m ascending is tap order descending, so each step is
                // reversed and stored at positions paddedTaps - 8 - c ...
                float* dst = w + (paddedTaps / 8 - 1) * groupFloats;

                for (int c = 0; c < paddedTaps; c += 8, dst -= groupFloats)
                {
                    const float* src = rowL + 2 * c;
                    __m256 g = _mm256_mul_ps (fL, _mm256_loadu_ps (src + 8));
                    ORNVESK_SINC_KEEP_ROUNDED (g);
                    g = _mm256_add_ps (g, _mm256_loadu_ps (src));
                    _mm256_storeu_ps (dst, _mm256_permutevar8x32_ps (g, reversed));
                }

                // Taps k = c + 1 .. c + 8 at positions paddedTaps + c ...
                dst = w + (paddedTaps / 8) * groupFloats;

                for (int c = 0; c < paddedTaps; c += 8, dst += groupFloats)
                {
                    const float* src = rowR + 2 * c;
                    __m256 g = _mm256_mul_ps (fR, _mm256_loadu_ps (src + 8));
                    ORNVESK_SINC_KEEP_ROUNDED (g);
                    _mm256_storeu_ps (dst, _mm256_add_ps (g, _mm256_loadu_ps (src)));
                }
            }

            // Products of four taps (from layout position u) for four outputs, transposed: column
            // j holds tap u + j of every output.
            __attribute__ ((target ("avx2"), always_inline))
            static inline void products (const float* w, const double* const* x, int u, __m256d* column) noexcept
            {
                const float* wu = w + (u / 8) * groupFloats + (u & 7);
                const __m256d p0 = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (wu)), _mm256_loadu_pd (x[0] + u));
                const __m256d p1 = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (wu + 8)), _mm256_loadu_pd (x[1] + u));
                const __m256d p2 = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (wu + 16)), _mm256_loadu_pd (x[2] + u));
                const __m256d p3 = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (wu + 24)), _mm256_loadu_pd (x[3] + u));

                const __m256d even01 = _mm256_unpacklo_pd (p0, p1);   // taps 0, 2 of outputs 0, 1
                const __m256d odd01 = _mm256_unpackhi_pd (p0, p1);    // taps 1, 3
                const __m256d even23 = _mm256_unpacklo_pd (p2, p3);
                const __m256d odd23 = _mm256_unpackhi_pd (p2, p3);

                column[0] = _mm256_permute2f128_pd (even01, even23, 0x20);
                column[1] = _mm256_permute2f128_pd (odd01, odd23, 0x20);
                column[2] = _mm256_permute2f128_pd (even01, even23, 0x31);
                column[3] = _mm256_permute2f128_pd (odd01, odd23, 0x31);
            }

            // 4 x groups outputs from lane `first`, four taps per step, in tap order. The first and
            // the last step hold layout padding: only their real columns are added.
            template <int groups>
            __attribute__ ((target ("avx2")))
            static void sumGroups (const Stream& s, const double* const* xs, int first, double* out) noexcept
            {
                const int lead = s.lead;
                const int end = lead + 2 * s.halfTaps;     // layout position past the last tap
                const int firstStep = lead & ~3;
                const int lastStep = (end - 1) & ~3;       // beyond firstStep: 2 x halfTaps >= 4

                const double* x[4 * groups];
                for (int l = 0; l < 4 * groups; ++l)
                    x[l] = xs[first + l] - lead;          // history at layout position 0

                const float* w = s.weights + first * 8;
                __m256d acc[groups];
                __m256d column[4];

                for (int g = 0; g < groups; ++g)
                {
                    products (w + 32 * g, x + 4 * g, firstStep, column);
                    acc[g] = _mm256_setzero_pd();
                    for (int j = lead - firstStep; j < 4; ++j)
                        acc[g] = _mm256_add_pd (acc[g], column[j]);
                }

                for (int u = firstStep + 4; u < lastStep; u += 4)
                {
                    for (int g = 0; g < groups; ++g)
                    {
                        products (w + 32 * g, x + 4 * g, u, column);
                        __m256d a = acc[g];
                        a = _mm256_add_pd (a, column[0]);
                        a = _mm256_add_pd (a, column[1]);
                        a = _mm256_add_pd (a, column[2]);
                        a = _mm256_add_pd (a, column[3]);
                        acc[g] = a;
                    }
                }

                for (int g = 0; g < groups; ++g)
                {
                    products (w + 32 * g, x + 4 * g, lastStep, column);
                    for (int j = 0; j < end - lastStep; ++j)
                        acc[g] = _mm256_add_pd (acc[g], column[j]);
                    _mm256_storeu_pd (out + first + 4 * g, acc[g]);
                }
            }

            // Two groups at a time: their additions interleave, which hides the adder's latency,
            // and their pointers still fit in registers.
            __attribute__ ((target ("avx2")))
            static void sums (const Stream& s, const double* const* x, int used, double* out) noexcept
            {
                int first = 0;
                for (; first + 8 <= used; first += 8)
                    sumGroups<2> (s, x, first, out);
                if (first < used)
                    sumGroups<1> (s, x, first, out);
            }
        };

        __attribute__ ((target ("avx2")))
        int produceAvx2 (Stream& s, float* output, int maxOutput) noexcept
        {
            return produce<Avx2Kernels> (s, output, maxOutput);
        }

        //==============================================================================================
        struct Avx512Kernels
        {
            static constexpr int laneGroup = 8;
            static constexpr int groupFloats = 16 * lanes;

            // Sixteen taps per step (rows hold groups of sixteen).
            __attribute__ ((target ("avx512f")))
            static void weights (const Stream& s, int lane, const Position& p) noexcept
            {
                const int paddedTaps = s.paddedTaps;   // layout position of tap k = 1
                const float* rowL = s.rows + (std::size_t) p.jL * (std::size_t) s.rowStride;
                const float* rowR = s.rows + (std::size_t) p.jR * (std::size_t) s.rowStride;
                float* w = s.weights + lane * 16;
                const __m512 fL = _mm512_set1_ps (p.fracL);
                const __m512 fR = _mm512_set1_ps (p.fracR);
                const __m512i reversed = _mm512_setr_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);

                // Taps k = -c .. -(c + 15), reversed, at positions paddedTaps - 16 - c ...
                float* dst = w + (paddedTaps / 16 - 1) * groupFloats;

                for (int c = 0; c < paddedTaps; c += 16, dst -= groupFloats)
                {
                    const float* src = rowL + 2 * c;
                    __m512 g = _mm512_mul_ps (fL, _mm512_loadu_ps (src + 16));
                    ORNVESK_SINC_KEEP_ROUNDED (g);
                    g = _mm512_add_ps (g, _mm512_loadu_ps (src));
                    _mm512_storeu_ps (dst, _mm512_permutexvar_ps (reversed, g));
                }

                // Taps k = c + 1 .. c + 16 at positions paddedTaps + c ...
                dst = w + (paddedTaps / 16) * groupFloats;

                for (int c = 0; c < paddedTaps; c += 16, dst += groupFloats)
                {
                    const float* src = rowR + 2 * c;
                    __m512 g = _mm512_mul_ps (fR, _mm512_loadu_ps (src + 16));
                    ORNVESK_SINC_KEEP_ROUNDED (g);
                    _mm512_storeu_ps (dst, _mm512_add_ps (g, _mm512_loadu_ps (src)));
                }
            }

            // Products of eight taps (from layout position u, a multiple of 8) for eight outputs,
            // transposed: column j holds tap u + j of every output.
            __attribute__ ((target ("avx512f"), always_inline))
            static inline void products (const float* w, const double* const* x, int u, __m512d* column) noexcept
            {
                const float* wu = w + (u / 16) * groupFloats + (u & 15);
                __m512d r[8];
                for (int q = 0; q < 8; ++q)
                    r[q] = _mm512_mul_pd (_mm512_cvtps_pd (_mm256_loadu_ps (wu + 16 * q)), _mm512_loadu_pd (x[q] + u));

                const __m512i low = _mm512_setr_epi64 (0, 1, 8, 9, 4, 5, 12, 13);
                const __m512i high = _mm512_setr_epi64 (2, 3, 10, 11, 6, 7, 14, 15);

                // Pairs of outputs, taps 0 2 4 6 and 1 3 5 7.
                const __m512d t0 = _mm512_unpacklo_pd (r[0], r[1]);
                const __m512d t1 = _mm512_unpackhi_pd (r[0], r[1]);
                const __m512d t2 = _mm512_unpacklo_pd (r[2], r[3]);
                const __m512d t3 = _mm512_unpackhi_pd (r[2], r[3]);
                const __m512d t4 = _mm512_unpacklo_pd (r[4], r[5]);
                const __m512d t5 = _mm512_unpackhi_pd (r[4], r[5]);
                const __m512d t6 = _mm512_unpacklo_pd (r[6], r[7]);
                const __m512d t7 = _mm512_unpackhi_pd (r[6], r[7]);

                // Fours of outputs, taps 0 and 4, 2 and 6, 1 and 5, 3 and 7.
                const __m512d s0 = _mm512_permutex2var_pd (t0, low, t2);
                const __m512d s2 = _mm512_permutex2var_pd (t0, high, t2);
                const __m512d s1 = _mm512_permutex2var_pd (t1, low, t3);
                const __m512d s3 = _mm512_permutex2var_pd (t1, high, t3);
                const __m512d s4 = _mm512_permutex2var_pd (t4, low, t6);
                const __m512d s6 = _mm512_permutex2var_pd (t4, high, t6);
                const __m512d s5 = _mm512_permutex2var_pd (t5, low, t7);
                const __m512d s7 = _mm512_permutex2var_pd (t5, high, t7);

                column[0] = _mm512_shuffle_f64x2 (s0, s4, 0x44);
                column[4] = _mm512_shuffle_f64x2 (s0, s4, 0xee);
                column[1] = _mm512_shuffle_f64x2 (s1, s5, 0x44);
                column[5] = _mm512_shuffle_f64x2 (s1, s5, 0xee);
                column[2] = _mm512_shuffle_f64x2 (s2, s6, 0x44);
                column[6] = _mm512_shuffle_f64x2 (s2, s6, 0xee);
                column[3] = _mm512_shuffle_f64x2 (s3, s7, 0x44);
                column[7] = _mm512_shuffle_f64x2 (s3, s7, 0xee);
            }

            // 8 x groups outputs from lane `first`, eight taps per step, in tap order. The first
            // and the last step hold layout padding: only their real columns are added.
            template <int groups>
            __attribute__ ((target ("avx512f")))
            static void sumGroups (const Stream& s, const double* const* xs, int first, double* out) noexcept
            {
                const int lead = s.lead;
                const int end = lead + 2 * s.halfTaps;     // layout position past the last tap
                const int firstStep = lead & ~7;
                const int lastStep = (end - 1) & ~7;       // beyond firstStep: see the layout

                const double* x[8 * groups];
                for (int l = 0; l < 8 * groups; ++l)
                    x[l] = xs[first + l] - lead;          // history at layout position 0

                const float* w = s.weights + first * 16;
                __m512d acc[groups];
                __m512d column[8];

                for (int g = 0; g < groups; ++g)
                {
                    products (w + 128 * g, x + 8 * g, firstStep, column);
                    acc[g] = _mm512_setzero_pd();
                    for (int j = lead - firstStep; j < 8; ++j)
                        acc[g] = _mm512_add_pd (acc[g], column[j]);
                }

                for (int u = firstStep + 8; u < lastStep; u += 8)
                {
                    for (int g = 0; g < groups; ++g)
                    {
                        products (w + 128 * g, x + 8 * g, u, column);
                        __m512d a = acc[g];
                        a = _mm512_add_pd (a, column[0]);
                        a = _mm512_add_pd (a, column[1]);
                        a = _mm512_add_pd (a, column[2]);
                        a = _mm512_add_pd (a, column[3]);
                        a = _mm512_add_pd (a, column[4]);
                        a = _mm512_add_pd (a, column[5]);
                        a = _mm512_add_pd (a, column[6]);
                        a = _mm512_add_pd (a, column[7]);
                        acc[g] = a;
                    }
                }

                for (int g = 0; g < groups; ++g)
                {
                    products (w + 128 * g, x + 8 * g, lastStep, column);
                    for (int j = 0; j < end - lastStep; ++j)
                        acc[g] = _mm512_add_pd (acc[g], column[j]);
                    _mm512_storeu_pd (out + first + 8 * g, acc[g]);
                }
            }

            __attribute__ ((target ("avx512f")))
            static void sums (const Stream& s, const double* const* x, int used, double* out) noexcept
            {
                if (used == 16)
                    sumGroups<2> (s, x, 0, out);
                else
                    sumGroups<1> (s, x, 0, out);
            }
        };

        __attribute__ ((target ("avx512f")))
        int produceAvx512 (Stream& s, float* output, int maxOutput) noexcept
        {
            return produce<Avx512Kernels> (s, output, maxOutput);
        }

        Kernel fastestKernel() noexcept
        {
            __builtin_cpu_init();

            if (ORNVESK_SINC_MAX_KERNEL >= 2 && __builtin_cpu_supports ("avx512f"))
                return avx512Kernel;

            if (__builtin_cpu_supports ("avx2"))
                return avx2Kernel;

            return portableKernel;
        }
       #else
        Kernel fastestKernel() noexcept
        {
            return portableKernel;
        }
       #endif
    }

    void SincResampler::init (double inRate, double outRate, int halfTapsWanted, double cutoffHz,
                              double beta, int maxBlockWanted)
    {
        maxBlock = maxBlockWanted;
        halfTaps = std::max (2, halfTapsWanted);
        step = inRate / outRate;

        const double fc = cutoffHz / inRate;
        const double normaliser = besselI0 (beta);
        const double pi = 3.14159265358979323846;

        const int numEntries = halfTaps * tableResolution + 2;
        table.assign ((size_t) numEntries, 0.0f);

        for (int i = 0; i < numEntries; ++i)
        {
            const double q = (double) i * 0.001953125;
            const double u = q / (double) halfTaps;
            const double w = u <= 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / normaliser : 0.0;

            double s = 1.0;
            if (q != 0.0)
            {
                const double t = 2.0 * fc * q * pi;
                s = std::sin (t) / t;
            }

            table[(size_t) i] = (float) (2.0 * fc * s * w);
        }

        // Room for two blocks plus the kernel's reach on both sides, so a block never overwrites
        // history that its own outputs still need.
        ringSize = 2 * (std::max (0, maxBlock) + 2 * (halfTaps + 16));
        ring.assign ((size_t) ringSize, 0.0f);

        kernel = fastestKernel();

        // The phase-major copy of the kernel (see process): per row, groups of entries followed by
        // their differences (groups of 16 for the AVX-512 kernel, else 8). Rows are padded to
        // whole groups; the padding is zero and only ever feeds weights that are thrown away.
        rowGroup = kernel == avx512Kernel ? 16 : 8;
        paddedTaps = (halfTaps + rowGroup - 1) / rowGroup * rowGroup;
        const auto rowStride = 2 * (std::size_t) paddedTaps;
        phaseRows.assign ((std::size_t) phaseCount * rowStride + 16, 0.0f);
        rowsOffset = (std::size_t) (alignTo64 (phaseRows.data()) - phaseRows.data());

        for (int p = 0; p < phaseCount; ++p)
        {
            float* row = phaseRows.data() + rowsOffset + (std::size_t) p * rowStride;

            for (int m = 0; m < halfTaps; ++m)
            {
                const auto j = (std::size_t) (p + tableResolution * m);
                const int e = 2 * rowGroup * (m / rowGroup) + m % rowGroup;
                row[e] = table[j];
                row[e + rowGroup] = table[j + 1] - table[j];
            }
        }

        mirror.assign (2 * (std::size_t) ringSize + 2 * mirrorPadding, 0.0);

        // Enough for the kernel's layout (see process), plus alignment.
        const std::size_t portable = lanes * (2 * (std::size_t) halfTaps + 8);
        const std::size_t grouped = lanes * 2 * (std::size_t) paddedTaps;
        weights.assign (std::max (portable, grouped) + 16, 0.0f);

        builtHalfTaps = halfTaps;
        builtRingSize = ringSize;

        reset();
    }

    void SincResampler::reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        std::fill (mirror.begin(), mirror.end(), 0.0);
        writeIndex = 2 * (std::int64_t) halfTaps;
        readPos = (double) halfTaps;
    }

    int SincResampler::process (const float* input, int numInput, float* output, int maxOutput) noexcept
    {
        // Not initialised (or its sizes changed since): there is no history to work with.
        if (ringSize <= 0 || (int) ring.size() != ringSize || ringSize != builtRingSize
            || halfTaps != builtHalfTaps || mirror.size() != 2 * (std::size_t) ringSize + 2 * mirrorPadding)
            return 0;

        const std::int64_t size = ringSize;
        double* history = mirror.data() + mirrorPadding;

        if (input != nullptr && numInput > 0)
        {
            // Samples more than a ring's length before the end of this block would be overwritten
            // by the block itself: only the last ringSize of them are stored.
            const int first = (int) std::max<std::int64_t> (0, numInput - size);
            auto slot = (std::int64_t) ((writeIndex + first) % size);

            for (int j = first; j < numInput; ++j)
            {
                const float x = input[j];
                ring[(size_t) slot] = x;
                history[slot] = (double) x;
                history[slot + size] = (double) x;

                if (++slot == size)
                    slot = 0;
            }
        }

        writeIndex += std::max (0, numInput);

        // Input that outran the reader has overwritten history: skip the outputs that needed it.
        const double oldestReadable = (double) (writeIndex + 2 * (std::int64_t) halfTaps - size);
        if (oldestReadable > readPos)
            readPos = oldestReadable;

        if (maxOutput <= 0 || output == nullptr)
            return 0;

        Stream stream;
        stream.rows = phaseRows.data() + rowsOffset;
        stream.rowStride = 2 * paddedTaps;
        stream.halfTaps = halfTaps;
        stream.paddedTaps = paddedTaps;
        stream.lead = paddedTaps - halfTaps;
        stream.portableStride = 2 * halfTaps + 8;
        stream.history = history;
        stream.size = size;
        stream.writeIndex = writeIndex;
        stream.step = step;
        stream.readPos = readPos;
        stream.weights = alignTo64 (weights.data());

        int count = 0;

        switch (kernel)
        {
           #if ORNVESK_SINC_X86_KERNELS
            case avx512Kernel: count = produceAvx512 (stream, output, maxOutput); break;
            case avx2Kernel:   count = produceAvx2 (stream, output, maxOutput); break;
           #endif
            default:           count = producePortable (stream, output, maxOutput); break;
        }

        readPos = stream.readPos;
        return count;
    }
}

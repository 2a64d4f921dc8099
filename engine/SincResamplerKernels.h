#pragma once

// What SincResampler and its kernels share: the converter's state as an output loop reads it,
// the weights of its taps, and the kernels' entry points. Each instruction set's kernels have a
// source file of their own (SincResamplerKernelsPortable.cpp, -Avx2.cpp, -Avx512.cpp) over the
// loops in SincResamplerKernelImpl.h; SincResamplerKernels.cpp chooses between them at run time.
//
// Everything is compiled for the baseline instruction set: the vector kernels name their targets
// function by function, so the entry points declared here are baseline code in every file, and
// produceOutputs reaches a vector kernel only once chooseKernel has found the processor runs it.

#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define ORNVESK_SINC_X86_KERNELS 1
#else
 #define ORNVESK_SINC_X86_KERNELS 0
#endif

#if defined(__GNUC__) || defined(__clang__)
 #define ORNVESK_SINC_INLINE __attribute__ ((always_inline)) inline
 #define ORNVESK_SINC_NOINLINE __attribute__ ((noinline)) inline
#elif defined(_MSC_VER)
 #define ORNVESK_SINC_INLINE __forceinline
 #define ORNVESK_SINC_NOINLINE __declspec (noinline) inline
#else
 #define ORNVESK_SINC_INLINE inline
 #define ORNVESK_SINC_NOINLINE inline
#endif

// A tap's weight is a single-precision product rounded on its own, then a sum. Where the compiler
// could fuse the two into one multiply-add (a target with FMA; GCC contracts by default), an
// empty statement it cannot see through keeps the product rounded.
#if (defined(__x86_64__) || defined(__i386__)) && ! defined(__FMA__)
 #define ORNVESK_SINC_KEEP_ROUNDED_SCALAR(v) ((void) 0)
#elif defined(__GNUC__) || defined(__clang__)
 #define ORNVESK_SINC_KEEP_ROUNDED_SCALAR(v) asm ("" : "+m" (v))
#else
 #define ORNVESK_SINC_KEEP_ROUNDED_SCALAR(v) ((void) 0)
#endif

namespace vevodovaru::sinc
{
    /*  How process() computes an output.

        The plain formula, for the output at input position p with i = floor(p) and f = p - i:
            acc = 0; for k = 1 - halfTaps .. halfTaps:
                d = |f - k| x 512; j = (int) d;
                g = (float) (d - j) x (table[j + 1] - table[j]) + table[j]      (single precision)
                acc += (double) g x (double) history[i + k]                      (double precision)

        Weights. f - k is exact in double: f is a multiple of the ulp of p, and |f - k| <= halfTaps
        <= p. So for the left taps k = -m (m >= 0), d = 512 f + 512 m exactly, j = jL + 512 m and
        d - j equals the k = 0 tap's fraction; for the right taps k = m + 1, d = 512 (1 - f) +
        512 m, j = jR + 512 m, with the k = 1 tap's fraction. An output thus needs two fractions
        and two table phases (jL in 0 .. 511, jR in 0 .. 512), and its taps on each side are
        entries 512 apart: row jL / jR of `rows`, which holds them contiguously with the
        differences table[j + 1] - table[j]. Every g is computed exactly as above (the vector code
        keeps the product rounded on its own, never fused with the add). The rows are shared by
        all converters with the same table.

        Sums. A product of two floats is exact in double, so a fused multiply-add of it equals
        the separate multiply and add, and only the additions round. They are split: with m the
        tap's distance from the output on its side, tap m goes to lane m mod 8 of partial sum A
        (m mod 16 < 8) or B (otherwise), one pair for the left side and one for the right, each
        lane adding its taps in order of m. Then, lane by lane, S = (A_left + B_left) + (A_right
        + B_right), and the eight lanes are added by the tree ((S0 + S4) + (S2 + S6)) + ((S1 + S5)
        + (S3 + S7)). Every kernel follows this order (the AVX2 one with two registers per eight
        lanes, the portable one with arrays), so all give the same bits; against the plain
        in-order sum the difference is a few units in the last place of a double (2e-15 at most
        for full-scale noise), far below what the narrowing to single precision rounds off.

        Layout. Each side runs forwards in m: the right taps (samples i + 1 + m) from `history`, a
        copy of the ring stored twice over so an output's taps are one contiguous run however
        the ring wraps, and the left taps (samples i - m) from `reversedHistory`, the same run
        backwards. Sides are padded to whole groups of 16 taps with zero weights; the padding's
        samples are read as zero (masked), so a non-finite sample next to an output's reach
        cannot leak into it. Outputs go in batches of eight: first all their positions and rows,
        then their sums, so that the position arithmetic runs ahead instead of each sum waiting
        for its own.

        Fixed phases. When the step is a whole number of 16ths of an input sample, every output
        position has one of at most 16 fractions (96 kHz -> 48 kHz: always 0; 48 kHz -> 96 kHz:
        0 and 0.5), and init() computes those phases' weights once, by the same formula, as
        doubles. For the steps the model bank meets there (1/N or a whole 1, 2 or 4 samples) the
        outputs then go side by side in vector lanes, each tap one multiply-add for eight outputs
        (see produceLanes); other fixed steps use the sums above without the weight arithmetic.

        Kernels: portable C++, AVX2 with FMA and AVX-512, chosen at run time in init. */

    constexpr int group = 16;            // taps per group: a row's unit, one AVX-512 float vector
    constexpr int maxFixedPhases = 16;

    // The position of an output: its newest left sample i, its fraction f, and the phases and
    // fractions of both sides.
    struct Phase
    {
        int jL, jR;
        float fracL, fracR;
    };

    // What the output loop needs of the converter.
    struct Stream
    {
        const float* rows;           // null with fixed phases
        int rowStride;
        const double* phaseWeights;  // null without fixed phases
        int fixedPhases;
        double* spareWeights;        // room for one output's weights, both sides
        const std::vector<float>* table;
        int halfTaps;
        int paddedTaps;
        int groups;                  // paddedTaps / 16
        int lastTaps;                // real taps in the last group, 1 .. 16
        const float* history;        // after the front padding (none with lanes)
        const float* reversed;       // after the front padding (none with lanes)
        const float* ring;
        std::int64_t size;
        std::int64_t writeIndex;
        double step;
        alignas (32) std::int32_t lastMask[16];   // all ones for the last group's real taps

        // Outputs in lanes (see produceLanes): null when the converter does not use them.
        const float* lanes;          // the input split into laneStep streams, each mirrored
        int laneStep;                // input samples per fixed-phase cycle (1, 2 or 4)
        std::int64_t laneStride;     // floats from one stream to the next
        std::int64_t laneSize;       // samples each stream holds before it wraps
        const double* laneWeights;   // per fixed phase, the weights in tap order
    };

    // The fastest kernel this processor runs, at most `wanted` (the limit SincResampler keeps) and
    // the ORNVESK_SINC_KERNELS cap.
    SincResampler::Kernel chooseKernel (SincResampler::Kernel wanted) noexcept;

    // Outputs of the stream with the given kernel until maxOutput or until the next one's newest
    // tap has not arrived; advances readPos. Returns the count.
    int produceOutputs (SincResampler::Kernel kernel, const Stream& s, double& readPos, float* output, int maxOutput) noexcept;

    // Each instruction set's loops, for any stream (SincResamplerKernels*.cpp).
    int producePortable (const Stream& s, double& readPos, float* output, int maxOutput) noexcept;
   #if ORNVESK_SINC_X86_KERNELS
    int produceAvx2 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept;
    int produceAvx512 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept;
   #endif

    namespace
    {
        ORNVESK_SINC_INLINE Phase phaseOf (double f) noexcept
        {
            Phase p;
            const double dL = std::abs (f) * (double) SincResampler::tableResolution;         // tap k = 0
            const double dR = std::abs (f - 1.0) * (double) SincResampler::tableResolution;   // tap k = 1
            p.jL = (int) dL;
            p.jR = (int) dR;
            p.fracL = (float) (dL - (double) p.jL);
            p.fracR = (float) (dR - (double) p.jR);
            return p;
        }

        ORNVESK_SINC_INLINE float tapWeight (float frac, float difference, float entry) noexcept
        {
            float product = frac * difference;
            ORNVESK_SINC_KEEP_ROUNDED_SCALAR (product);
            return product + entry;
        }

        // The scalar weights and sums the kernels fall back on are never inlined: expanded inside
        // an AVX2 or AVX-512 kernel, whose targets include FMA, a tap weight's product and sum
        // could be fused (ORNVESK_SINC_KEEP_ROUNDED_SCALAR is empty where the baseline has no
        // FMA). Each file that calls them has a baseline copy of its own.

        // The weights of one output, both sides, from the table (laid out as `phaseWeights`).
        ORNVESK_SINC_NOINLINE void computeWeights (const std::vector<float>& table, int halfTaps, int paddedTaps, const Phase& p, double* out) noexcept
        {
            std::fill (out, out + 2 * paddedTaps, 0.0);

            for (int m = 0; m < halfTaps; ++m)
            {
                const auto jL = (std::size_t) (p.jL + SincResampler::tableResolution * m);
                const auto jR = (std::size_t) (p.jR + SincResampler::tableResolution * m);
                out[m] = (double) tapWeight (p.fracL, table[jL + 1] - table[jL], table[jL]);
                out[paddedTaps + m] = (double) tapWeight (p.fracR, table[jR + 1] - table[jR], table[jR]);
            }
        }
    }
}

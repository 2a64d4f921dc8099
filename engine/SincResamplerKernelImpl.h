#pragma once

// The output loops every kernel shares, written once over a kernel's sums K and lanes L, and
// compiled per instruction set by the kernel source files (included there only). Everything here
// has internal linkage, so no copy is shared between the files, and the loops are forced inline:
// each takes on the target of the kernel function it is expanded in. produceFor, baseline code,
// only picks that function.

#include "engine/SincResamplerKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if ORNVESK_SINC_X86_KERNELS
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

 // The vector form of ORNVESK_SINC_KEEP_ROUNDED_SCALAR: both kernels' targets include FMA.
 #define ORNVESK_SINC_KEEP_ROUNDED(v) asm ("" : "+v" (v))
#endif

namespace vevodovaru::sinc
{
    namespace
    {
        // Up to this many outputs are worked out together: first where they lie and which weights
        // they take, then their sums. The position arithmetic then runs ahead of the sums instead
        // of each sum waiting for its own.
        constexpr int batchSize = 8;

        struct Batch
        {
            const float* left[batchSize];      // the output's newest sample, going back
            const float* right[batchSize];     // the sample after it, going forward
            const float* rowL[batchSize];      // interpolated weights: rows and fractions
            const float* rowR[batchSize];
            float fracL[batchSize];
            float fracR[batchSize];
            const double* weights[batchSize];  // fixed phases: the output's weights
        };

        // The group count of a side: fixed at compile time for the set-ups the model bank makes
        // (3: 44 or 48 half taps; 6: 88 or 96; 12: 192), read from the stream otherwise.
        template <int G>
        ORNVESK_SINC_INLINE int groupsOf (const Stream& s) noexcept
        {
            return G > 0 ? G : s.groups;
        }

        // Where the next outputs lie and which weights they take; returns how many (up to
        // batchSize) and advances the position. The caller makes sure the step is positive, so
        // positions only grow, and that the first position's output exists.
        template <bool fixed>
        ORNVESK_SINC_INLINE int locate (const Stream& s, double& position, std::int64_t firstI, std::int64_t firstSlot,
                                        double end, int room, Batch& b) noexcept
        {
            const std::int64_t h = s.halfTaps;
            double pos = position;
            int n = 0;

            do
            {
                const auto i = (std::int64_t) pos;   // floor, as pos >= 0
                auto slot = firstSlot + (i - firstI);   // of the oldest tap, sample i + 1 - halfTaps
                if (slot >= s.size)
                    slot -= s.size;

                b.right[n] = s.history + slot + h;                  // sample i + 1 onwards
                b.left[n] = s.reversed + (2 * s.size - slot - h);   // sample i backwards

                const double f = pos - (double) i;

                if (fixed)
                {
                    const double q = f * (double) s.fixedPhases;
                    const auto phase = (int) q;

                    if ((double) phase == q && phase < s.fixedPhases)
                    {
                        b.weights[n] = s.phaseWeights + (std::size_t) phase * 2 * (std::size_t) s.paddedTaps;
                    }
                    else
                    {
                        // Off the fixed phases (a position set from outside): the same weights,
                        // worked out now, and the batch ends with this output.
                        computeWeights (*s.table, s.halfTaps, s.paddedTaps, phaseOf (f), s.spareWeights);
                        b.weights[n] = s.spareWeights;
                        ++n;
                        pos = s.step + pos;
                        break;
                    }
                }
                else
                {
                    const Phase p = phaseOf (f);
                    b.rowL[n] = s.rows + (std::size_t) p.jL * (std::size_t) s.rowStride;
                    b.rowR[n] = s.rows + (std::size_t) p.jR * (std::size_t) s.rowStride;
                    b.fracL[n] = p.fracL;
                    b.fracR[n] = p.fracR;
                }

                ++n;
                pos = s.step + pos;
            }
            while (n < room && pos < end);

            position = pos;
            return n;
        }

        // Outputs until maxOutput or until the next one's newest tap has not arrived.
        template <typename K, int G, bool fixed>
        ORNVESK_SINC_INLINE int produce (const Stream& s, double& readPosition, float* output, int maxOutput) noexcept
        {
            double pos = readPosition;

            // An output needs its newest tap, sample floor (pos) + halfTaps, to have arrived. A
            // position is never negative; a non-finite or absurdly large one (a broken set-up)
            // would index outside the ring.
            const auto end = (double) (s.writeIndex - s.halfTaps);
            if (maxOutput <= 0 || ! (pos >= 0.0 && pos < 4.0e15 && pos < end))
                return 0;

            // Ring slots of a call's outputs. All lie within the history the ring holds (the
            // overrun guard sees to that), so their oldest taps span less than one ring length
            // from the first output's: one wrap at most.
            const auto firstI = (std::int64_t) pos;
            const std::int64_t firstSlot = ((firstI + 1 - s.halfTaps) % s.size + s.size) % s.size;

            Batch batch;
            int count = 0;

            do
            {
                const int n = locate<fixed> (s, pos, firstI, firstSlot, end, std::min (batchSize, maxOutput - count), batch);
                K::template sums<G, fixed> (s, batch, n, output + count);
                count += n;
            }
            while (count < maxOutput && pos < end);

            readPosition = pos;
            return count;
        }

        /*  Outputs in lanes, for fixed phases with a step of a whole number K of input samples (1,
            2 or 4: 96 kHz -> 48 kHz) or of 1/N of one (48 kHz -> 96 kHz). Of 8 N consecutive
            outputs, those N apart share a phase and their positions lie K input samples apart: the
            eight of a phase take one register, one output per lane, and each tap is one multiply-
            add of a broadcast weight with eight input samples, K apart in the input, which the
            input split into K streams (sample a in stream a mod K at a / K) makes consecutive.
            Lane by lane, tap t (0 .. 2 halfTaps - 1, oldest first) goes to partial sum t mod 4,
            each in tap order, and the output is (P0 + P1) + (P2 + P3): the same in every kernel. */

        // Where tap t of lane 0 lies: stream (first + t) mod K at (first + t) / K, that is
        // start[t mod K] + t / K, the starts taken for the first K taps.
        template <int K>
        struct LaneTaps
        {
            const float* start[K];

            ORNVESK_SINC_INLINE const float* operator() (int t) const noexcept { return start[t % K] + t / K; }
        };

        template <typename L, int K>
        ORNVESK_SINC_INLINE void lanesOfPhase (const Stream& s, std::int64_t i, const double* w, float* out, int outStride, int count) noexcept
        {
            // The oldest tap of lane 0 is input sample i + 1 - halfTaps; tap t of lane l is that
            // plus t + K l, at stream (first + t) mod K, index (first + t) / K + l.
            const std::int64_t first = i + 1 - s.halfTaps;
            const auto c0 = (int) (first % K);
            const float* base = s.lanes + (first / K) % s.laneSize;

            LaneTaps<K> taps;
            for (int j = 0; j < K; ++j)
                taps.start[j] = base + (std::int64_t) ((c0 + j) % K) * s.laneStride + (c0 + j) / K;

            alignas (64) float sums[8];
            L::template phase<K> (2 * s.halfTaps, w, taps, sums);

            for (int l = 0; l < count; ++l)
                out[l * outStride] = sums[l];
        }

        // Two phases at the same input sample, their outputs interleaved (phase 0 first).
        template <typename L>
        ORNVESK_SINC_INLINE void lanesOfPhasePair (const Stream& s, std::int64_t i, const double* w0, const double* w1, float* out,
                                                   int count0, int count1) noexcept
        {
            const std::int64_t first = i + 1 - s.halfTaps;
            LaneTaps<1> taps;
            taps.start[0] = s.lanes + first % s.laneSize;

            alignas (64) float sums[2][8];
            L::phasePair (2 * s.halfTaps, w0, w1, taps, sums[0], sums[1]);

            for (int l = 0; l < count0; ++l)
                out[2 * l] = sums[0][l];
            for (int l = 0; l < count1; ++l)
                out[2 * l + 1] = sums[1][l];
        }

        // One output at any position, in the lanes' order of sums, from the table and the ring:
        // for positions off the lanes' pattern (only ever set from outside). At a position on
        // it, it gives the same bits as the lanes. Never inlined, like computeWeights.
        ORNVESK_SINC_NOINLINE float singleOutput (const Stream& s, double pos) noexcept
        {
            const auto i = (std::int64_t) pos;
            const double f = pos - (double) i;
            const auto& table = *s.table;
            double sums[4] {};

            for (int t = 0; t < 2 * s.halfTaps; ++t)
            {
                const int k = t + 1 - s.halfTaps;
                const double d = std::abs (f - k) * (double) SincResampler::tableResolution;
                const auto j = (std::size_t) d;
                const float g = tapWeight ((float) (d - (double) j), table[j + 1] - table[j], table[j]);
                const auto slot = ((i + k) % s.size + s.size) % s.size;
                sums[t & 3] = sums[t & 3] + (double) g * (double) s.ring[slot];
            }

            return (float) ((sums[0] + sums[1]) + (sums[2] + sums[3]));
        }

        template <typename L>
        ORNVESK_SINC_INLINE int produceLanes (const Stream& s, double& readPosition, float* output, int maxOutput) noexcept
        {
            double pos = readPosition;
            const auto end = (double) (s.writeIndex - s.halfTaps);

            if (maxOutput <= 0 || ! (pos >= 0.0 && pos < 4.0e15 && pos < end))
                return 0;

            const int phases = s.fixedPhases;
            const int superBatch = 8 * phases;
            int count = 0;

            while (count < maxOutput && pos < end)
            {
                // Where the next outputs lie (the position advances by the same additions as ever).
                std::int64_t at[8 * maxFixedPhases];
                int phase[8 * maxFixedPhases];
                int n = 0;
                double next = pos;

                // Two phases a step of one input sample (48 kHz -> 96 kHz): both halves of a batch
                // that starts on phase 0 read the same samples, which they then share. A batch
                // that starts on phase 1 is that one output, so that the next starts on phase 0.
                const bool pairs = s.laneStep == 1 && phases == 2;
                int limit = superBatch;

                while (n < limit && count + n < maxOutput && next < end)
                {
                    const auto i = (std::int64_t) next;
                    const double q = (next - (double) i) * (double) phases;
                    const auto k = (int) q;

                    if ((double) k != q)
                        break;

                    if (pairs && n == 0 && k != 0)
                        limit = 1;

                    at[n] = i;
                    phase[n] = k;
                    ++n;
                    next = s.step + next;
                }

                // Lanes need the regular pattern and a full history; a position off it (only ever
                // set from outside) goes through the per-output sums.
                bool regular = n > 0 && at[0] + 1 - s.halfTaps >= 0;
                for (int m = phases; m < n && regular; ++m)
                    regular = at[m] == at[m - phases] + s.laneStep && phase[m] == phase[m - phases];

                if (! regular)
                {
                    output[count++] = singleOutput (s, pos);
                    pos = s.step + pos;
                    continue;
                }

                if (pairs && n >= 2 && at[1] == at[0])
                {
                    const auto taps = 2 * (std::size_t) s.halfTaps;
                    lanesOfPhasePair<L> (s, at[0], s.laneWeights + (std::size_t) phase[0] * taps, s.laneWeights + (std::size_t) phase[1] * taps,
                                         output + count, (n + 1) / 2, n / 2);
                    count += n;
                    pos = next;
                    continue;
                }

                for (int r = 0; r < std::min (phases, n); ++r)
                {
                    const double* w = s.laneWeights + (std::size_t) phase[r] * 2 * (std::size_t) s.halfTaps;
                    float* out = output + count + r;
                    const int lanesUsed = (n - r + phases - 1) / phases;

                    switch (s.laneStep)
                    {
                        case 4:  lanesOfPhase<L, 4> (s, at[r], w, out, phases, lanesUsed); break;
                        case 2:  lanesOfPhase<L, 2> (s, at[r], w, out, phases, lanesUsed); break;
                        default: lanesOfPhase<L, 1> (s, at[r], w, out, phases, lanesUsed); break;
                    }
                }

                count += n;
                pos = next;
            }

            readPosition = pos;
            return count;
        }

        // One instruction set's loop for a group count and kind of weights: the fixed phases in
        // lanes where the converter has them, the sums per output otherwise.
        template <typename K, typename L, int G, bool fixed>
        ORNVESK_SINC_INLINE int produceWith (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            if (fixed && s.lanes != nullptr)
                return produceLanes<L> (s, readPos, output, maxOutput);

            return produce<K, G, fixed> (s, readPos, output, maxOutput);
        }

        // The loop of an instruction set (Loop::run<G, fixed>) for the stream's group count and
        // weights.
        template <typename Loop>
        int produceFor (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            const bool fixed = s.fixedPhases > 0;

            switch (s.groups)
            {
                case 3:  return fixed ? Loop::template run<3, true> (s, readPos, output, maxOutput)
                                      : Loop::template run<3, false> (s, readPos, output, maxOutput);
                case 6:  return fixed ? Loop::template run<6, true> (s, readPos, output, maxOutput)
                                      : Loop::template run<6, false> (s, readPos, output, maxOutput);
                case 12: return fixed ? Loop::template run<12, true> (s, readPos, output, maxOutput)
                                      : Loop::template run<12, false> (s, readPos, output, maxOutput);
                default: return fixed ? Loop::template run<0, true> (s, readPos, output, maxOutput)
                                      : Loop::template run<0, false> (s, readPos, output, maxOutput);
            }
        }
    }
}

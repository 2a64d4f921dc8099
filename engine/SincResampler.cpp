#include "engine/SincResampler.h"

#include "nam/cpu_features.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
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

    namespace
    {
        constexpr int phaseCount = SincResampler::tableResolution + 1;
        constexpr int group = 16;            // taps per group: a row's unit, one AVX-512 float vector
        constexpr int historyPadding = 16;   // samples before and after each history copy
        constexpr int maxFixedPhases = 16;

        std::atomic<int> kernelLimit { (int) SincResampler::Kernel::avx512 };

        // ORNVESK_SINC_KERNELS=portable or =avx2 caps the choice (for measuring, and for ruling
        // the vector code out when chasing a fault).
        int environmentLimit() noexcept
        {
            const char* value = std::getenv ("ORNVESK_SINC_KERNELS");
            if (value != nullptr && std::strcmp (value, "portable") == 0)
                return (int) SincResampler::Kernel::portable;
            if (value != nullptr && std::strcmp (value, "avx2") == 0)
                return (int) SincResampler::Kernel::avx2;
            return (int) SincResampler::Kernel::avx512;
        }

        SincResampler::Kernel chooseKernel() noexcept
        {
            static const int cap = environmentLimit();
            const int limit = std::min (cap, kernelLimit.load());

           #if ORNVESK_SINC_X86_KERNELS
            if (limit >= (int) SincResampler::Kernel::avx512 && nam::cpuHasAvx512f())
                return SincResampler::Kernel::avx512;
            if (limit >= (int) SincResampler::Kernel::avx2 && nam::cpuHasAvx2Fma())
                return SincResampler::Kernel::avx2;
           #else
            (void) limit;
           #endif
            return SincResampler::Kernel::portable;
        }

        // The position of an output: its newest left sample i, its fraction f, and the phases and
        // fractions of both sides.
        struct Phase
        {
            int jL, jR;
            float fracL, fracR;
        };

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

        // The weights of one output, both sides, from the table (laid out as `phaseWeights`).
        void computeWeights (const std::vector<float>& table, int halfTaps, int paddedTaps, const Phase& p, double* out) noexcept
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

        template <typename Value>
        Value* alignTo64 (Value* p) noexcept
        {
            const auto address = reinterpret_cast<std::uintptr_t> (p);
            return reinterpret_cast<Value*> (address + ((0 - address) & 63));
        }

        // The kernel rows (see process) for a table. Converters with the same table (the model
        // bank's slots and channels at one rate) share one copy: the rows are the converters'
        // largest data and every output reads two of them, so one copy stays in the caches
        // where several would push each other and the models out. Built and looked up while
        // preparing, never on the audio thread.
        std::shared_ptr<const std::vector<float>> sharedRows (const std::vector<float>& table, int halfTaps, int paddedTaps,
                                                              double fc, double beta)
        {
            struct Entry
            {
                int halfTaps;
                double fc, beta;
                std::weak_ptr<const std::vector<float>> rows;
            };

            static std::mutex lock;
            static std::vector<Entry> entries;

            const std::lock_guard<std::mutex> guard (lock);

            entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.rows.expired(); }),
                           entries.end());

            for (const auto& e : entries)
                if (e.halfTaps == halfTaps && e.fc == fc && e.beta == beta)
                    if (auto existing = e.rows.lock())
                        return existing;

            // 16 spare floats let the rows start on a 64-byte boundary; a row is a whole number
            // of 64-byte groups.
            const auto rowStride = 2 * (std::size_t) paddedTaps;
            auto rows = std::make_shared<std::vector<float>> ((std::size_t) phaseCount * rowStride + 16, 0.0f);
            float* first = alignTo64 (rows->data());

            for (int p = 0; p < phaseCount; ++p)
            {
                float* row = first + (std::size_t) p * rowStride;

                for (int m = 0; m < halfTaps; ++m)
                {
                    const auto j = (std::size_t) (p + SincResampler::tableResolution * m);
                    const int e = 2 * group * (m / group) + m % group;
                    row[e] = table[j];
                    row[e + group] = table[j + 1] - table[j];
                }
            }

            entries.push_back ({ halfTaps, fc, beta, rows });
            return rows;
        }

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
        // it, it gives the same bits as the lanes.
        float singleOutput (const Stream& s, double pos) noexcept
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

        //==============================================================================================
        struct PortableLanes
        {
            template <int K>
            static void phase (int taps, const double* w, const LaneTaps<K>& tap, float* out) noexcept
            {
                double sums[4][8] {};

                for (int t = 0; t < taps; ++t)
                {
                    const float* x = tap (t);
                    for (int l = 0; l < 8; ++l)
                        sums[t & 3][l] = sums[t & 3][l] + w[t] * (double) x[l];
                }

                for (int l = 0; l < 8; ++l)
                    out[l] = (float) ((sums[0][l] + sums[1][l]) + (sums[2][l] + sums[3][l]));
            }

            static void phasePair (int taps, const double* w0, const double* w1, const LaneTaps<1>& tap, float* out0, float* out1) noexcept
            {
                phase (taps, w0, tap, out0);
                phase (taps, w1, tap, out1);
            }
        };

        //==============================================================================================
        struct PortableKernels
        {
            // Adds one side's taps to the lanes of a and b.
            template <int G, typename Weight>
            ORNVESK_SINC_INLINE static void side (const Stream& s, Weight weight, const float* x, double* a, double* b) noexcept
            {
                const int groups = groupsOf<G> (s);

                for (int q = 0; q < groups; ++q)
                {
                    const int valid = q + 1 < groups ? group : s.lastTaps;
                    const int base = q * group;

                    for (int l = 0; l < 8; ++l)
                        a[l] = a[l] + weight (base + l) * (l < valid ? (double) x[base + l] : 0.0);
                    for (int l = 0; l < 8; ++l)
                        b[l] = b[l] + weight (base + 8 + l) * (8 + l < valid ? (double) x[base + 8 + l] : 0.0);
                }
            }

            static float total (const double* aL, const double* bL, const double* aR, const double* bR) noexcept
            {
                double t[8];
                for (int l = 0; l < 8; ++l)
                    t[l] = (aL[l] + bL[l]) + (aR[l] + bR[l]);

                const double u0 = t[0] + t[4], u1 = t[1] + t[5], u2 = t[2] + t[6], u3 = t[3] + t[7];
                return (float) ((u0 + u2) + (u1 + u3));
            }

            template <int G, bool fixed>
            static void sums (const Stream& s, const Batch& b, int n, float* out) noexcept
            {
                for (int o = 0; o < n; ++o)
                {
                    double aL[8] {}, bL[8] {}, aR[8] {}, bR[8] {};

                    if (fixed)
                    {
                        const double* wL = b.weights[o];
                        const double* wR = wL + s.paddedTaps;
                        side<G> (s, [wL] (int m) { return wL[m]; }, b.left[o], aL, bL);
                        side<G> (s, [wR] (int m) { return wR[m]; }, b.right[o], aR, bR);
                    }
                    else
                    {
                        // Tap m of a row sits in its group's entries, followed by the group's differences.
                        auto weightFrom = [] (const float* row, float frac)
                        {
                            return [row, frac] (int m)
                            {
                                const float* g = row + 2 * group * (m / group) + m % group;
                                return (double) tapWeight (frac, g[group], g[0]);
                            };
                        };

                        side<G> (s, weightFrom (b.rowL[o], b.fracL[o]), b.left[o], aL, bL);
                        side<G> (s, weightFrom (b.rowR[o], b.fracR[o]), b.right[o], aR, bR);
                    }

                    out[o] = total (aL, bL, aR, bR);
                }
            }
        };

        template <int G, bool fixed>
        int producePortable (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            if (fixed && s.lanes != nullptr)
                return produceLanes<PortableLanes> (s, readPos, output, maxOutput);

            return produce<PortableKernels, G, fixed> (s, readPos, output, maxOutput);
        }

       #if ORNVESK_SINC_X86_KERNELS
        // The vector form of ORNVESK_SINC_KEEP_ROUNDED_SCALAR: both kernels' targets include FMA.
        #define ORNVESK_SINC_KEEP_ROUNDED(v) asm ("" : "+v" (v))

        //==============================================================================================
        // Four doubles per register: lanes 0-3 and 4-7 of each partial sum in two registers.
        struct Avx2Kernels
        {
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

                if (! last)
                {
                    x0 = _mm_loadu_ps (x);
                    x1 = _mm_loadu_ps (x + 4);
                    x2 = _mm_loadu_ps (x + 8);
                    x3 = _mm_loadu_ps (x + 12);
                }
                else
                {
                    const auto* mask = reinterpret_cast<const __m128i*> (s.lastMask);
                    x0 = _mm_maskload_ps (x, _mm_load_si128 (mask));
                    x1 = _mm_maskload_ps (x + 4, _mm_load_si128 (mask + 1));
                    x2 = _mm_maskload_ps (x + 8, _mm_load_si128 (mask + 2));
                    x3 = _mm_maskload_ps (x + 12, _mm_load_si128 (mask + 3));
                }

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

                for (int q = 0; q < groups; ++q, row += 2 * group, x += group)
                {
                    __m256 p0 = _mm256_mul_ps (f, _mm256_loadu_ps (row + group));
                    __m256 p1 = _mm256_mul_ps (f, _mm256_loadu_ps (row + group + 8));
                    ORNVESK_SINC_KEEP_ROUNDED (p0);
                    ORNVESK_SINC_KEEP_ROUNDED (p1);
                    const __m256 g0 = _mm256_add_ps (p0, _mm256_loadu_ps (row));
                    const __m256 g1 = _mm256_add_ps (p1, _mm256_loadu_ps (row + 8));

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

                for (int q = 0; q < groups; ++q, w += group, x += group)
                    add (s, z, _mm256_loadu_pd (w), _mm256_loadu_pd (w + 4), _mm256_loadu_pd (w + 8), _mm256_loadu_pd (w + 12),
                         x, q + 1 == groups);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline float total (const Sums& l, const Sums& r) noexcept
            {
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
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                        add (w + t + u, tap.start[u % K] + t / K + u / K, lo[u], hi[u]);

                for (; t < taps; ++t)
                    add (w + t, tap (t), lo[t & 3], hi[t & 3]);

                store (lo, hi, out);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void store (const __m256d* lo, const __m256d* hi, float* out) noexcept
            {
                const __m128 low = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_add_pd (lo[0], lo[1]), _mm256_add_pd (lo[2], lo[3])));
                const __m128 high = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_add_pd (hi[0], hi[1]), _mm256_add_pd (hi[2], hi[3])));
                _mm_store_ps (out, low);
                _mm_store_ps (out + 4, high);
            }

            __attribute__ ((target ("avx2,fma"), always_inline))
            static inline void addPair (const double* w0, const double* w1, const float* x,
                                        __m256d& lo0, __m256d& hi0, __m256d& lo1, __m256d& hi1) noexcept
            {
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
                for (; t + 4 <= taps; t += 4)
                    for (int u = 0; u < 4; ++u)
                        addPair (w0 + t + u, w1 + t + u, tap (t + u), lo0[u], hi0[u], lo1[u], hi1[u]);

                for (; t < taps; ++t)
                    addPair (w0 + t, w1 + t, tap (t), lo0[t & 3], hi0[t & 3], lo1[t & 3], hi1[t & 3]);

                store (lo0, hi0, out0);
                store (lo1, hi1, out1);
            }
        };

        template <int G, bool fixed>
        __attribute__ ((target ("avx2,fma")))
        int produceAvx2 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            if (fixed && s.lanes != nullptr)
                return produceLanes<Avx2Lanes> (s, readPos, output, maxOutput);

            return produce<Avx2Kernels, G, fixed> (s, readPos, output, maxOutput);
        }

        //==============================================================================================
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

        template <int G, bool fixed>
        __attribute__ ((target ("avx512f,avx2,fma")))
        int produceAvx512 (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            if (fixed && s.lanes != nullptr)
                return produceLanes<Avx512Lanes> (s, readPos, output, maxOutput);

            return produce<Avx512Kernels, G, fixed> (s, readPos, output, maxOutput);
        }

       #if defined(__GNUC__) && ! defined(__clang__)
        #pragma GCC diagnostic pop
       #endif
       #endif

        // The kernel's loop for the stream's group count and weights.
        template <int G>
        int produceFor (SincResampler::Kernel kernel, const Stream& s, double& readPos, float* output, int maxOutput) noexcept
        {
            const bool fixed = s.fixedPhases > 0;

            switch (kernel)
            {
               #if ORNVESK_SINC_X86_KERNELS
                case SincResampler::Kernel::avx512:
                    return fixed ? produceAvx512<G, true> (s, readPos, output, maxOutput)
                                 : produceAvx512<G, false> (s, readPos, output, maxOutput);
                case SincResampler::Kernel::avx2:
                    return fixed ? produceAvx2<G, true> (s, readPos, output, maxOutput)
                                 : produceAvx2<G, false> (s, readPos, output, maxOutput);
               #endif
                default:
                    return fixed ? producePortable<G, true> (s, readPos, output, maxOutput)
                                 : producePortable<G, false> (s, readPos, output, maxOutput);
            }
        }
    }

    void SincResampler::setKernelLimit (Kernel limit) noexcept
    {
        kernelLimit.store ((int) limit);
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

        kernel = chooseKernel();
        paddedTaps = (halfTaps + group - 1) / group * group;

        // Positions start at the whole number halfTaps and move by step (or jump to whole numbers
        // in the overrun guard): with step a multiple of 1/n, n a power of two, they only ever have
        // the fractions 0, 1/n, ... (n - 1)/n.
        fixedPhases = 0;
        for (int n = 1; n <= maxFixedPhases; n *= 2)
        {
            const double scaled = step * (double) n;
            if (std::isfinite (scaled) && scaled > 0.0 && scaled < 1.0e9 && scaled == std::floor (scaled))
            {
                fixedPhases = n;
                break;
            }
        }

        const auto weightsPerPhase = 2 * (std::size_t) paddedTaps;
        spareWeights.assign (weightsPerPhase, 0.0);

        laneStep = 0;
        lanes.clear();
        lanes.shrink_to_fit();
        laneWeights.clear();
        laneWeights.shrink_to_fit();

        if (fixedPhases > 0)
        {
            rows.reset();
            // 8 spare doubles let the weights start on a 64-byte boundary, like every group of them.
            phaseWeights.assign ((std::size_t) fixedPhases * weightsPerPhase + 8, 0.0);
            double* first = alignTo64 (phaseWeights.data());

            for (int n = 0; n < fixedPhases; ++n)
                computeWeights (table, halfTaps, paddedTaps, phaseOf ((double) n / (double) fixedPhases),
                                first + (std::size_t) n * weightsPerPhase);

            // Outputs in lanes (see produceLanes) for a step of 1, 2 or 4 input samples or of a
            // 1/N of one: the weights in tap order, and room for the input split into streams.
            const auto cycle = (int) (step * (double) fixedPhases);
            laneStep = (fixedPhases == 1 && (cycle == 1 || cycle == 2 || cycle == 4)) || cycle == 1 ? cycle : 0;

            if (laneStep > 0)
            {
                const auto taps = 2 * (std::size_t) halfTaps;
                laneWeights.assign ((std::size_t) fixedPhases * taps, 0.0);

                for (int n = 0; n < fixedPhases; ++n)
                {
                    const double* sides = first + (std::size_t) n * weightsPerPhase;
                    double* w = laneWeights.data() + (std::size_t) n * taps;

                    for (int t = 0; t < halfTaps; ++t)
                    {
                        w[t] = sides[halfTaps - 1 - t];                 // taps 1 - halfTaps .. 0
                        w[halfTaps + t] = sides[paddedTaps + t];        // taps 1 .. halfTaps
                    }
                }

                // Each stream keeps its share of the ring and a little more, twice over, so eight
                // consecutive samples of any output's reach are one run; 16 floats of padding.
                laneSize = ringSize / laneStep + 2;
                laneStride = 2 * laneSize + 16;
                lanes.assign ((std::size_t) (laneStep * laneStride), 0.0f);
            }
        }
        else
        {
            phaseWeights.clear();
            phaseWeights.shrink_to_fit();

            rows = sharedRows (table, halfTaps, paddedTaps, fc, beta);
        }

        // The per-output sums read the ring's copies; the lanes read their streams instead.
        if (laneStep > 0)
        {
            history.clear();
            history.shrink_to_fit();
            reversedHistory.clear();
            reversedHistory.shrink_to_fit();
        }
        else
        {
            history.assign (2 * (std::size_t) ringSize + 2 * historyPadding, 0.0f);
            reversedHistory.assign (history.size(), 0.0f);
        }

        builtHalfTaps = halfTaps;
        builtRingSize = ringSize;

        reset();
    }

    void SincResampler::reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        std::fill (history.begin(), history.end(), 0.0f);
        std::fill (reversedHistory.begin(), reversedHistory.end(), 0.0f);
        std::fill (lanes.begin(), lanes.end(), 0.0f);
        writeIndex = 2 * (std::int64_t) halfTaps;
        readPos = (double) halfTaps;
    }

    int SincResampler::process (const float* input, int numInput, float* output, int maxOutput) noexcept
    {
        const auto historyLength = laneStep > 0 ? 0 : 2 * (std::size_t) ringSize + 2 * historyPadding;
        const auto lanesLength = laneStep > 0 ? (std::size_t) (laneStep * laneStride) : 0;

        // Not initialised (or its sizes changed since): there is no history to work with.
        if (ringSize <= 0 || (int) ring.size() != ringSize || ringSize != builtRingSize || halfTaps != builtHalfTaps
            || history.size() != historyLength || reversedHistory.size() != historyLength || lanes.size() != lanesLength)
            return 0;

        const std::int64_t size = ringSize;
        float* forward = laneStep > 0 ? nullptr : history.data() + historyPadding;
        float* backward = laneStep > 0 ? nullptr : reversedHistory.data() + historyPadding;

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

                if (forward != nullptr)
                {
                    forward[slot] = x;
                    forward[slot + size] = x;
                    backward[size - 1 - slot] = x;
                    backward[2 * size - 1 - slot] = x;
                }

                if (++slot == size)
                    slot = 0;
            }

            if (laneStep > 0)
            {
                // Sample a goes to stream a mod K at a / K, twice (the second copy one stream
                // length on).
                const std::int64_t a = writeIndex + first;
                int stream = (int) (a % laneStep);
                auto at = (std::int64_t) ((a / laneStep) % laneSize);

                for (int j = first; j < numInput; ++j)
                {
                    float* run = lanes.data() + (std::int64_t) stream * laneStride;
                    run[at] = input[j];
                    run[at + laneSize] = input[j];

                    if (++stream == laneStep)
                    {
                        stream = 0;
                        if (++at == laneSize)
                            at = 0;
                    }
                }
            }
        }

        writeIndex += std::max (0, numInput);

        // Input that outran the reader has overwritten history: skip the outputs that needed it.
        const double oldestReadable = (double) (writeIndex + 2 * (std::int64_t) halfTaps - size);
        if (oldestReadable > readPos)
            readPos = oldestReadable;

        // A step that is not a positive number would move the reader backwards or nowhere.
        if (maxOutput <= 0 || output == nullptr || ! (step > 0.0))
            return 0;

        Stream s;
        s.rows = rows != nullptr && ! rows->empty() ? alignTo64 (rows->data()) : nullptr;
        s.rowStride = 2 * paddedTaps;
        s.phaseWeights = phaseWeights.empty() ? nullptr : alignTo64 (phaseWeights.data());
        s.fixedPhases = s.phaseWeights != nullptr ? fixedPhases : 0;
        s.spareWeights = spareWeights.data();
        s.table = &table;
        s.halfTaps = halfTaps;
        s.paddedTaps = paddedTaps;
        s.groups = paddedTaps / group;
        s.lastTaps = halfTaps - (s.groups - 1) * group;
        s.history = forward;
        s.reversed = backward;
        s.ring = ring.data();
        s.size = size;
        s.writeIndex = writeIndex;
        s.step = step;

        for (int l = 0; l < group; ++l)
            s.lastMask[l] = l < s.lastTaps ? -1 : 0;

        s.lanes = laneStep > 0 ? lanes.data() : nullptr;
        s.laneStep = laneStep;
        s.laneStride = laneStride;
        s.laneSize = laneSize;
        s.laneWeights = laneWeights.data();

        // Weights come from the rows or the fixed phases; a set-up with neither produces nothing.
        if (s.fixedPhases == 0 && s.rows == nullptr)
            return 0;

        switch (s.groups)
        {
            case 3:  return produceFor<3> (kernel, s, readPos, output, maxOutput);
            case 6:  return produceFor<6> (kernel, s, readPos, output, maxOutput);
            case 12: return produceFor<12> (kernel, s, readPos, output, maxOutput);
            default: return produceFor<0> (kernel, s, readPos, output, maxOutput);
        }
    }
}

// The kernels every processor runs, in plain C++: each lane of a partial sum is an array element,
// added in the same order as the vector kernels' registers.

#include "engine/SincResamplerKernelImpl.h"

namespace vevodovaru::sinc
{
    namespace
    {
        //==============================================================================================
        struct PortableLanes
        {
            // Sums eight outputs side by side: tap t gives eight samples through tap (t), and w[t]
            // times each sample goes into partial sum t & 3, so the additions fall in the same
            // order as the vector kernels' four registers. For example, taps 0, 4 and 8 all add
            // into sums[0].
            template <int K>
            static void phase (int taps, const double* w, const LaneTaps<K>& tap, float* out) noexcept
            {
                // All four partial sums start at zero, so with taps 0 every output is zero.
                double sums[4][8] {};

                for (int t = 0; t < taps; ++t)
                {
                    const float* x = tap (t);
                    for (int l = 0; l < 8; ++l)
                        sums[t & 3][l] = sums[t & 3][l] + w[t] * (double) x[l];
                }

                // Pairs the partial sums as (0 + 1) + (2 + 3), as the vector kernels do, and
                // rounds to float only at the end.
                for (int l = 0; l < 8; ++l)
                    out[l] = (float) ((sums[0][l] + sums[1][l]) + (sums[2][l] + sums[3][l]));
            }

            // Each phase is computed separately over the same taps, so the samples are read twice,
            // but each result is added in the same order as a single phase.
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
                    // Every group but the last has group real taps, and the last has s.lastTaps.
                    // Past that count, a lane adds its weight times zero instead of reading x.
                    // With sixteen-tap groups and lastTaps 5, lanes 5 to 15 of the last group add
                    // nothing.
                    const int valid = q + 1 < groups ? group : s.lastTaps;
                    const int base = q * group;

                    // The group's taps 0 to 7 go to a and taps 8 to 15 to b, one array per vector
                    // register.
                    for (int l = 0; l < 8; ++l)
                        a[l] = a[l] + weight (base + l) * (l < valid ? (double) x[base + l] : 0.0);
                    for (int l = 0; l < 8; ++l)
                        b[l] = b[l] + weight (base + 8 + l) * (8 + l < valid ? (double) x[base + 8 + l] : 0.0);
                }
            }

            // Reduces one output's lanes by the same tree as Avx512Kernels::totals: the four sets
            // lane by lane, then (l, l + 4), then (l, l + 2), then (l, l + 1). Both paths
            // therefore round alike.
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
                // Only the n real outputs are computed, so out needs room for just n floats.
                for (int o = 0; o < n; ++o)
                {
                    double aL[8] {}, bL[8] {}, aR[8] {}, bR[8] {};

                    if (fixed)
                    {
                        // The weights hold the left side's paddedTaps entries, followed by the
                        // right side's.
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
                                // A row stores each group's entries followed by that group's
                                // differences. With sixteen-tap groups, tap 20 is in group 1 at
                                // offset 4, so g is row + 36 and its difference is g[16].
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

        struct PortableLoop
        {
            template <int G, bool fixed>
            static int run (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
            {
                return produceWith<PortableKernels, PortableLanes, G, fixed> (s, readPos, output, maxOutput);
            }
        };
    }

    int producePortable (const Stream& s, double& readPos, float* output, int maxOutput) noexcept
    {
        // The baseline counterpart of produceAvx512, running the same shared loop with the
        // portable kernels.
        return produceFor<PortableLoop> (s, readPos, output, maxOutput);
    }
}

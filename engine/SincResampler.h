#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vevodovaru
{
    // Modified Bessel function of the first kind, order 0, by its power series (the Kaiser
    // window's shape and normaliser).
    double besselI0 (double z) noexcept;

    // Streaming sample-rate converter: each output is a sum of 2 x halfTaps input samples weighted
    // by a Kaiser-windowed sinc low-pass kernel, tabulated at 512 points per input sample and read
    // with linear interpolation. Input goes into a ring, so any split of the stream into blocks
    // gives the same output. Members are public: the model bank reads the half lengths for its
    // latency and the pair's owner sizes its buffers from `step`.
    //
    // Every output is computed in a fixed arithmetic order (each tap's interpolated weight in single
    // precision, product and running sum in double precision, taps added from the oldest to the
    // newest), so the portable, AVX2 and AVX-512 kernels (picked at run time) give the same bits.
    // Speed comes from data layout and from computing several outputs side by side, never from
    // reordering (see the notes in SincResampler.cpp).
    class SincResampler
    {
    public:
        static constexpr int tableResolution = 512;

        // Builds the kernel table and the ring (allocates) and resets. Not for the audio thread.
        void init (double inRate, double outRate, int halfTapsWanted, double cutoffHz, double beta,
                   int maxBlockWanted);

        // Clears the history: 2 x halfTaps samples of silence, first output centred halfTaps input
        // samples before the first real input, so the converter delays by halfTaps input samples.
        void reset() noexcept;

        // Takes numInput samples and writes up to maxOutput outputs, as many as the input received
        // so far allows. Returns the count. Allocates nothing.
        int process (const float* input, int numInput, float* output, int maxOutput) noexcept;

        int halfTaps = 48;
        int maxBlock = 512;
        int ringSize = 0;
        std::int64_t writeIndex = 0;
        double step = 1.0;
        double readPos = 0.0;
        std::vector<float> table;
        std::vector<float> ring;

        // Outputs computed together: their running sums are independent, so they fill the vector
        // lanes and hide the latency of the in-order additions.
        static constexpr int batchSize = 16;

    private:
        // The kernel re-laid out by phase, so one output's taps on each side are contiguous reads:
        // row p (0 .. 512) holds, for m = 0 .. halfTaps - 1 in groups of rowGroup, the entries
        // table[p + 512 m] followed by the differences table[p + 512 m + 1] - table[p + 512 m],
        // zero-padded to paddedTaps entries each.
        std::vector<float> phaseRows;
        // The ring as doubles, each sample stored twice (at slot and slot + ringSize), so the
        // 2 x halfTaps history samples of any output are one contiguous run; a little zero
        // padding at both ends.
        std::vector<double> mirror;
        // Interpolated weights of one batch, laid out for the chosen kernel.
        std::vector<float> weights;

        int builtHalfTaps = 0;   // the geometry the buffers above were built for
        int builtRingSize = 0;
        int kernel = 0;          // which compiled kernel process() uses (by CPU, chosen in init)
        int rowGroup = 8;        // entries per group in phaseRows
        int paddedTaps = 0;      // halfTaps rounded up to a multiple of rowGroup
        std::size_t rowsOffset = 0;   // first float of phaseRows' 64-byte aligned start
    };
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Each tap's interpolated weight is computed exactly as the plain formula does (single
    // precision); the products are exact in double precision, and only the order in which they
    // are added differs from the plain oldest-to-newest sum: split partial sums that vector lanes
    // carry side by side, added up by one fixed tree. Outputs therefore stay within rounding of the
    // plain sum (about 1e-16 before the narrowing to single precision), and the portable, AVX2 and
    // AVX-512 kernels, which share that order, give the same bits.
    class SincResampler
    {
    public:
        static constexpr int tableResolution = 512;

        // The compiled inner loops. init() takes the fastest one the processor runs, at most the
        // limit set below.
        enum class Kernel
        {
            portable = 0,
            avx2 = 1,   // AVX2 with FMA
            avx512 = 2  // AVX-512F
        };

        // Builds the kernel table and the ring (allocates) and resets. Not for the audio thread.
        void init (double inRate, double outRate, int halfTapsWanted, double cutoffHz, double beta,
                   int maxBlockWanted);

        // Clears the history: 2 x halfTaps samples of silence, first output centred halfTaps input
        // samples before the first real input, so the converter delays by halfTaps input samples.
        void reset() noexcept;

        // Takes numInput samples and writes up to maxOutput outputs, as many as the input received
        // so far allows. Returns the count. Allocates nothing.
        int process (const float* input, int numInput, float* output, int maxOutput) noexcept;

        // Caps the kernel of later init() calls, to compare kernels or rule the vector code out.
        // ORNVESK_SINC_KERNELS=portable or =avx2 in the environment caps it as well.
        static void setKernelLimit (Kernel limit) noexcept;
        Kernel getKernel() const noexcept { return kernel; }

        // How many fixed output phases the converter has weights for (0: none, weights are
        // interpolated per output). A step that is a whole number of 16ths of an input sample
        // (96 kHz <-> 48 kHz) puts every output on one of at most 16 fractional positions, whose
        // weights init() computes once.
        int getNumFixedPhases() const noexcept { return fixedPhases; }

        int halfTaps = 48;
        int maxBlock = 512;
        int ringSize = 0;
        std::int64_t writeIndex = 0;
        double step = 1.0;
        double readPos = 0.0;
        std::vector<float> table;
        std::vector<float> ring;

    private:
        // Rows of the kernel by phase p (0 .. 512): per group of 16 taps m (distance 512 m from
        // the phase) the entries table[p + 512 m], then the differences table[p + 512 m + 1] -
        // table[p + 512 m]; zero past halfTaps. Shared, read-only, by every converter with the
        // same table; none while fixed phases serve every output.
        std::shared_ptr<const std::vector<float>> rows;
        // Weights of the fixed phases as doubles: per phase the left taps (m = 0 .. newest first),
        // then the right taps, each side zero-padded to paddedTaps.
        std::vector<double> phaseWeights;
        // Room for one output's weights, for a position off the fixed phases (which a converter
        // with fixed phases never reaches by itself).
        std::vector<double> spareWeights;
        // The ring with each sample stored twice (at slot and slot + ringSize), so any output's
        // history is one contiguous run, and the same reversed, so the taps left of the output
        // run forwards as well. A little zero padding at both ends of each.
        std::vector<float> history;
        std::vector<float> reversedHistory;

        // Fixed phases with a step of 1, 2 or 4 input samples or 1/N of one: the input split
        // into laneStep streams (sample a in stream a mod laneStep at a / laneStep, each stream
        // stored twice over), and each phase's weights in tap order. Empty otherwise.
        std::vector<float> lanes;
        std::vector<double> laneWeights;
        int laneStep = 0;
        std::int64_t laneSize = 0;
        std::int64_t laneStride = 0;

        int builtHalfTaps = 0;    // the geometry the buffers above were built for
        int builtRingSize = 0;
        int paddedTaps = 0;       // halfTaps rounded up to whole groups of 16
        int fixedPhases = 0;
        Kernel kernel = Kernel::portable;
    };
}

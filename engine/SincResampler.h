#pragma once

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
    };
}

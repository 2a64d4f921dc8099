#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>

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

        reset();
    }

    void SincResampler::reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        writeIndex = 2 * (std::int64_t) halfTaps;
        readPos = (double) halfTaps;
    }

    int SincResampler::process (const float* input, int numInput, float* output, int maxOutput) noexcept
    {
        // Not initialised: there is no ring to hold the input.
        if (ringSize <= 0 || (int) ring.size() != ringSize)
            return 0;

        const std::int64_t size = ringSize;

        if (input != nullptr)
            for (int j = 0; j < numInput; ++j)
                ring[(size_t) ((writeIndex + j) % size)] = input[j];

        writeIndex += std::max (0, numInput);

        // Input that outran the reader has overwritten history: skip the outputs that needed it.
        const double oldestReadable = (double) (writeIndex + 2 * (std::int64_t) halfTaps - size);
        if (oldestReadable > readPos)
            readPos = oldestReadable;

        if (maxOutput <= 0 || output == nullptr)
            return 0;

        const float* kernel = table.data();
        const float* history = ring.data();
        int count = 0;

        for (int o = 0; o < maxOutput; ++o)
        {
            const auto i = (std::int64_t) std::floor (readPos);

            if (i + halfTaps >= writeIndex)
                break;

            const double f = readPos - (double) i;
            double acc = 0.0;

            // Taps k = 1 - halfTaps .. halfTaps read ring slots (i + k) mod size, in this order;
            // walking the slot index and wrapping once avoids a division per tap.
            auto slot = (i + 1 - halfTaps) % size;

            for (int k = 1 - halfTaps; k <= halfTaps; ++k)
            {
                const double d = std::abs (f - (double) k) * (double) tableResolution;
                const auto j = (int) d;
                const float g = (float) (d - (double) j) * (kernel[j + 1] - kernel[j]) + kernel[j];
                acc += (double) g * (double) history[slot];

                if (++slot == size)
                    slot = 0;
            }

            output[o] = (float) acc;
            readPos = step + readPos;
            ++count;
        }

        return count;
    }
}

#include "engine/SincResampler.h"

#include "engine/SincResamplerKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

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

    namespace
    {
        using sinc::group;

        constexpr int phaseCount = SincResampler::tableResolution + 1;
        constexpr int historyPadding = 16;   // samples before and after each history copy

        std::atomic<int> kernelLimit { (int) SincResampler::Kernel::avx512 };

        template <typename Value>
        Value* alignTo64 (Value* p) noexcept
        {
            const auto address = reinterpret_cast<std::uintptr_t> (p);
            return reinterpret_cast<Value*> (address + ((0 - address) & 63));
        }

        // The kernel rows (see SincResamplerKernels.h) for a table. Converters with the same table
        // (the model bank's slots and channels at one rate) share one copy: the rows are the
        // converters' largest data and every output reads two of them, so one copy stays in the
        // caches where several would push each other and the models out. Built and looked up
        // while preparing, never on the audio thread.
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

        kernel = sinc::chooseKernel ((Kernel) kernelLimit.load());
        paddedTaps = (halfTaps + group - 1) / group * group;

        // Positions start at the whole number halfTaps and move by step (or jump to whole numbers
        // in the overrun guard): with step a multiple of 1/n, n a power of two, they only ever have
        // the fractions 0, 1/n, ... (n - 1)/n.
        fixedPhases = 0;
        for (int n = 1; n <= sinc::maxFixedPhases; n *= 2)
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
                sinc::computeWeights (table, halfTaps, paddedTaps, sinc::phaseOf ((double) n / (double) fixedPhases),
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

        sinc::Stream s;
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

        return sinc::produceOutputs (kernel, s, readPos, output, maxOutput);
    }
}

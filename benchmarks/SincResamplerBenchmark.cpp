// SincResampler::process on its own, for the converters the model bank builds, fed 512-sample
// blocks of noise. "per_output" is the CPU time per output sample.

#include <benchmark/benchmark.h>

#include "engine/SincResampler.h"

#include <random>
#include <vector>

namespace
{
    // The values each converter is built with, passed to init in this order; the label only names
    // the run.
    struct Converter
    {
        const char* label;
        double inRate, outRate;
        int halfTaps;
        double cutoffHz;
        int maxBlock;
    };

    const Converter converters[] = {
        { "up 44.1k", 44100.0, 48000.0, 44, 21057.75, 512 },
        { "down 44.1k", 48000.0, 44100.0, 48, 21057.75, 566 },
        { "up 96k", 96000.0, 48000.0, 96, 22920.0, 512 },
        { "down 96k", 48000.0, 96000.0, 48, 22920.0, 512 },
    };

    void sincResamplerProcess (benchmark::State& state)
    {
        // DenseRange gives 0 to 3, one run per row of the table.
        const auto& c = converters[(size_t) state.range (0)];
        state.SetLabel (c.label);

        constexpr int blockLength = 512;
        vevodovaru::SincResampler resampler;
        resampler.init (c.inRate, c.outRate, c.halfTaps, c.cutoffHz, 8.6, c.maxBlock);

        std::mt19937 rng (42);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::vector<float> input ((size_t) blockLength * 16);
        for (auto& x : input)
            x = noise (rng);

        // Four blocks plus 16 samples of room, passed as the output capacity; the count process
        // returns for each call is summed, e.g. about 557 outputs for 512 inputs going from 44.1
        // to 48 kHz.
        std::vector<float> output ((size_t) blockLength * 4 + 16);
        size_t position = 0;
        std::int64_t outputs = 0;

        for (auto _ : state)
        {
            const int got = resampler.process (input.data() + position, blockLength, output.data(), (int) output.size());
            benchmark::DoNotOptimize (output.data());
            outputs += got;
            // The input has 16 blocks, so the read position moves one block per iteration and
            // wraps to zero without running past the end.
            position = (position + blockLength) % input.size();
        }

        // Outputs per second, inverted: seconds per output (printed as e.g. "16.5ns").
        state.counters["per_output"] = benchmark::Counter ((double) outputs,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // Items are output samples, so an up-converter counts more items per iteration than a
        // down-converter fed the same 512 inputs.
        state.SetItemsProcessed (outputs);
    }
}

BENCHMARK (sincResamplerProcess)->ArgName ("converter")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);

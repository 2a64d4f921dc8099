// ModelBank::run for one slot and one channel, with and without the sample-rate converters.
// "x-real-time" is seconds of audio processed per second of CPU time.

#include <benchmark/benchmark.h>

#include "engine/ModelBank.h"

#include <random>
#include <vector>

namespace
{
    void modelBankRun (benchmark::State& state)
    {
        // The ArgsProduct below gives the rate and then the block length, which makes six runs.
        const double sampleRate = (double) state.range (0);
        const auto blockLength = (int) state.range (1);

        vevodovaru::ModelBank bank;
        bank.prepare ({ sampleRate, (juce::uint32) blockLength, 1 });

        std::mt19937 rng (42);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        // Sixty-four blocks of noise read in turn give the bank changing input. The length is a
        // whole number of blocks, so each copy stays in range and the wrap lands back on zero.
        std::vector<float> input ((size_t) blockLength * 64);
        for (auto& x : input)
            x = noise (rng);

        std::vector<float> samples ((size_t) blockLength);
        size_t position = 0;

        for (auto _ : state)
        {
            std::copy_n (input.begin() + (std::ptrdiff_t) position, blockLength, samples.begin());
            position = (position + (size_t) blockLength) % input.size();

            float* channel = samples.data();
            juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) blockLength);
            bank.run (vevodovaru::ModelSlot::bufferedBypass, block);
            benchmark::DoNotOptimize (samples.data());
        }

        // Iterations times the block length over the rate is the audio time processed, which
        // kIsRate divides by the measured time. For example, a 512-sample block at 48000 Hz holds
        // about 10.7 ms of audio.
        state.counters["x-real-time"] = benchmark::Counter ((double) state.iterations() * blockLength / sampleRate,
                                                            benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * blockLength);
    }
}

BENCHMARK (modelBankRun)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } })
    ->Unit (benchmark::kMicrosecond);

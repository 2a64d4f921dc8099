#include "engine/ChorusEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

// Cost of ChorusEngine::process on 512-sample blocks at 48 kHz, the engine's hot path.
// Counters: time_per_frame (one sample on every channel) and time_per_channel_sample.
namespace
{
    constexpr size_t blockSize = 512;

    void chorusProcess (benchmark::State& state)
    {
        const auto numChannels = static_cast<size_t> (state.range (0));

        vevodovaru::ChorusEngine engine;
        engine.rateHz = 1.7f;
        engine.targetDepth = 0.8f;
        engine.prepare ({ 48000.0, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });

        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<std::vector<float>> source (numChannels, std::vector<float> (blockSize));

        for (auto& channel : source)
            for (auto& x : channel)
                x = dist (rng);

        auto audio = source;
        std::vector<float*> pointers;

        for (auto& channel : audio)
            pointers.push_back (channel.data());

        juce::dsp::AudioBlock<float> block (pointers.data(), numChannels, blockSize);
        juce::ScopedNoDenormals noDenormals; // as the processor runs it

        for (auto _ : state)
        {
            // Fresh input each block so the wet signal cannot decay towards silence; the copy is
            // a few tens of ns against microseconds of processing, cheaper than pausing the timer.
            for (size_t ch = 0; ch < numChannels; ++ch)
                std::copy (source[ch].begin(), source[ch].end(), audio[ch].begin());

            engine.process (block, nullptr);
            benchmark::DoNotOptimize (audio.front().data());
            benchmark::ClobberMemory();
        }

        const auto frames = static_cast<double> (blockSize);
        state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (blockSize));
        // Inverted rates: seconds per item, printed with an SI prefix (e.g. "24.5ns").
        const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
        state.counters["time_per_frame"] = benchmark::Counter (frames, perItem);
        state.counters["time_per_channel_sample"] = benchmark::Counter (frames * static_cast<double> (numChannels), perItem);
    }
}

BENCHMARK (chorusProcess)->ArgName ("channels")->Arg (1)->Arg (2);

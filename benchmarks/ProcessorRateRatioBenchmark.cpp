// The whole stereo processBlock at 44.1, 48 and 96 kHz side by side: every iteration runs a slice
// of audio at each rate in turn and times each with the thread's CPU clock, so load on a shared
// machine hits all three alike and the ratios stay comparable within one run.
//
// Counters (per second of audio, CPU time): ms_per_s_44k1, ms_per_s_48k, ms_per_s_96k, and the
// ratios ratio_44k1 = 44.1 kHz / 48 kHz and ratio_96k = 96 kHz / 48 kHz. Use
// --benchmark_repetitions and read the medians.

#include "engine/VevodoVaruProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{
    constexpr int blockSize = 512;
    constexpr double sliceSeconds = 0.05;
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };

    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    struct RateRun
    {
        explicit RateRun (double rate) : sampleRate (rate)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            processor.setBusesLayout (layout);
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            blocksPerSlice = static_cast<int> (std::lround (sliceSeconds * sampleRate / blockSize));

            // A slice of a 700 Hz sine at every rate, so each rate sees the same music; made
            // here, so that the timing holds the plug-in alone.
            input.setSize (2, blocksPerSlice * blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    input.setSample (ch, i, 0.25f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 700.0
                                                                                  * static_cast<double> (i) / sampleRate + ch)));
        }

        // Processes one slice; returns its CPU time.
        double runSlice()
        {
            const double t0 = threadSeconds();

            for (int b = 0; b < blocksPerSlice; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
                processor.processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            const double elapsed = threadSeconds() - t0;
            cpuSeconds += elapsed;
            audioSeconds += blocksPerSlice * blockSize / sampleRate;
            return elapsed;
        }

        double sampleRate;
        vevodovaru::VevodoVaruProcessor processor;
        juce::AudioBuffer<float> input, buffer { 2, blockSize };
        juce::MidiBuffer midi;
        int blocksPerSlice = 1;
        double cpuSeconds = 0.0, audioSeconds = 0.0;
    };

    void stereoProcessBlockAtThreeRates (benchmark::State& state)
    {
        setenv ("ORNVESK_VERSIONS_URL", "http://127.0.0.1:9/plugin-versions.json", 1); // stay offline
        juce::ScopedJuceInitialiser_GUI juce;

        std::array<std::unique_ptr<RateRun>, rates.size()> runs;
        for (size_t r = 0; r < rates.size(); ++r)
            runs[r] = std::make_unique<RateRun> (rates[r]);

        // One untimed slice each: caches, first-touch of the buffers.
        for (auto& run : runs)
        {
            run->runSlice();
            run->cpuSeconds = run->audioSeconds = 0.0;
        }

        for (auto _ : state)
            for (auto& run : runs)
                run->runSlice();

        auto costPerSecond = [&] (size_t r) { return runs[r]->cpuSeconds / runs[r]->audioSeconds; };

        state.counters["ms_per_s_44k1"] = 1000.0 * costPerSecond (0);
        state.counters["ms_per_s_48k"] = 1000.0 * costPerSecond (1);
        state.counters["ms_per_s_96k"] = 1000.0 * costPerSecond (2);
        state.counters["ratio_44k1"] = costPerSecond (0) / costPerSecond (1);
        state.counters["ratio_96k"] = costPerSecond (2) / costPerSecond (1);
    }
}

BENCHMARK (stereoProcessBlockAtThreeRates)->Unit (benchmark::kMillisecond)->MinTime (2.0);

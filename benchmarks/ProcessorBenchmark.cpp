// processBlock of the whole plug-in: stereo and mono, effect engaged, at several sample rates and
// block sizes. The "xRealTime" counter is audio seconds processed per wall-clock second.

#include "engine/VevodoVaruProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
    void processBlock (benchmark::State& state)
    {
        const int channels = static_cast<int> (state.range (0));
        const int blockSize = static_cast<int> (state.range (1));
        // Each Args row below gives channels, block and rate in that order; one channel selects
        // mono buses, any other count stereo.
        const double sampleRate = static_cast<double> (state.range (2));

        setenv ("ORNVESK_VERSIONS_URL", "http://127.0.0.1:9/plugin-versions.json", 1); // stay offline
        // Declared before the processor, so JUCE is set up before the processor is built and shut
        // down only after the processor is destroyed.
        juce::ScopedJuceInitialiser_GUI juce;
        vevodovaru::VevodoVaruProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        long long position = 0;
        for (auto _ : state)
        {
            // A sine whose phase runs on across blocks through position, so each block continues
            // the last instead of restarting. Filling it happens inside the timed loop, so its
            // cost is counted too.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * static_cast<float> (std::sin (0.031 * static_cast<double> (position + i))));
            position += blockSize;
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
        // The iteration-invariant rate multiplies block over rate by the iterations and divides by
        // the measured time. For example, 512 samples at 48000 Hz is about 10.7 ms of audio, so 1
        // ms per block reads as about 10.7.
        state.counters["xRealTime"] = benchmark::Counter (static_cast<double> (blockSize) / sampleRate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
    }
}

BENCHMARK (processBlock)
    ->ArgNames ({ "channels", "block", "rate" })
    ->Args ({ 2, 64, 48000 })
    ->Args ({ 2, 512, 48000 })
    ->Args ({ 1, 64, 48000 })
    ->Args ({ 1, 512, 48000 })
    ->Args ({ 2, 512, 44100 })
    ->Args ({ 2, 512, 96000 })
    ->Unit (benchmark::kMicrosecond);

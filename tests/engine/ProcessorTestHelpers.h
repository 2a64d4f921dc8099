/*
 * Shared helpers for the processor tests: setting and reading parameters in plain units, building
 * a prepared instance with a given channel count, rate and block size, a fixed test signal, and
 * the largest sample difference between two buffers. They reach into the processor's parameter
 * state directly, and, being inline in a header, each test file gets its own copy.
 */
#pragma once

#include "engine/VevodoVaruProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace vevodovaru::test
{
    // Sets a parameter from its plain value, as the editor and host do (normalised, notifying).
    inline void setPlain (VevodoVaruProcessor& p, const char* id, float plain)
    {
        auto* param = p.parameters.getParameter (id);
        // ASSERT_NE returns from this void helper only, so the calling test goes on after an
        // unknown ID.
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    inline float plainValue (VevodoVaruProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    inline std::unique_ptr<VevodoVaruProcessor> makeProcessor (int numChannels, double sampleRate, int blockSize)
    {
        auto p = std::make_unique<VevodoVaruProcessor>();
        // Any count other than 1 gets stereo.
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (p->setBusesLayout (layout));
        // Rate and block size are recorded on the base class before prepare, as a host does.
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }

    // A deterministic test signal: different per channel, so mixed-up channels show.
    inline void fillSignal (juce::AudioBuffer<float>& buffer, int offset = 0)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = static_cast<double> (i + offset);
                buffer.setSample (ch, i, static_cast<float> (0.4 * std::sin (0.013 * t * (ch + 1))
                                                             + 0.2 * std::sin (0.21 * t + ch)));
            }
    }

    // Walks a's size, so b must have at least as many channels and samples.
    inline float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }
}

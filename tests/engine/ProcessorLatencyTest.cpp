#include "ProcessorTestHelpers.h"

using namespace vevodovaru;
using namespace vevodovaru::test;

namespace
{
    int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
    {
        int best = 0;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
                best = i;
        return best;
    }
}

// A click through the whole plug-in (tone models, resamplers and alignment delay; the chorus
// is switched off by the footswitch since it adds its own delay) comes out where the reported
// latency says, on both channels, at the host rates that matter.
TEST (ProcessorLatency, ClickArrivesAtTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int blockSize : { 64, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));
            auto p = makeProcessor (2, rate, blockSize);
            setPlain (*p, "footswitch", 1.0f);

            const int length = 4096;
            juce::AudioBuffer<float> all (2, length);
            all.clear();
            all.setSample (0, 0, 0.25f);
            all.setSample (1, 0, 0.25f);
            for (int offset = 0; offset < length; offset += blockSize)
            {
                juce::AudioBuffer<float> part (all.getArrayOfWritePointers(), 2, offset, blockSize);
                juce::MidiBuffer midi;
                p->processBlock (part, midi);
            }

            const int latency = p->getLatencySamples();
            const int left = peakIndex (all, 0);
            const int right = peakIndex (all, 1);
            EXPECT_NEAR (left, latency, 1) << "left peak";
            EXPECT_NEAR (right, latency, 1) << "right peak";
            EXPECT_LE (std::abs (left - right), 1);
        }
}

// The calibrated road (input gain, model, output gain) is unity in the pass band: engaging the
// plug-in with the chorus off leaves a 1 kHz tone at its level, on both channels, for a line and
// for a DI calibration.
TEST (ProcessorLatency, ChorusOffKeepsTheLevel)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (float diLevel : { 0.0f, 12.2f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, DI " + juce::String (diLevel));
            auto p = makeProcessor (2, rate, 512);
            setPlain (*p, "footswitch", 1.0f);
            if (diLevel != 0.0f)
            {
                setPlain (*p, "calibrationSource", 1.0f);
                setPlain (*p, "calibrationLevel", diLevel);
            }

            const int length = static_cast<int> (rate); // one second
            juce::AudioBuffer<float> all (2, length);
            for (int i = 0; i < length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    all.setSample (ch, i, 0.1f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));
            for (int offset = 0; offset + 512 <= length; offset += 512)
            {
                juce::AudioBuffer<float> part (all.getArrayOfWritePointers(), 2, offset, 512);
                juce::MidiBuffer midi;
                p->processBlock (part, midi);
            }

            const int start = length / 2, count = length / 4; // well after every start-up transient
            for (int ch = 0; ch < 2; ++ch)
            {
                const double rms = all.getRMSLevel (ch, start, count);
                const double gainDb = 20.0 * std::log10 (rms / (0.1 / std::sqrt (2.0)));
                EXPECT_NEAR (gainDb, 0.0, 0.2) << "channel " << ch;
            }
        }
}

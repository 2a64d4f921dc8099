/*
 * Drives the processor's audio path through its public and test-visible members: prepare sizing
 * and latency reporting, block slicing, footswitch and host bypass, channel independence,
 * allocation-free processing, reset, the mono mix and the diagnostics log. Most tests run two or
 * three instances prepared alike and fed the same or nearly the same input, so any difference in
 * output points at internal state or routing, not at the signal. Instances mostly come from
 * makeProcessor, which fixes the bus layout before prepare.
 */
#include "ProcessorTestHelpers.h"

#include "platform/Platform.h"
#include "support/AllocationCounter.h"

#include <cstring>

using namespace vevodovaru;
using namespace vevodovaru::test;

namespace
{
    // Counts only change notifications that flag a latency change; parameter changes are ignored.
    struct LatencyListener : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++latencyChanges;
        }
    };

    // Runs one block with an empty MIDI buffer, since the processor neither takes nor makes MIDI.
    void process (VevodoVaruProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
}

// The internal chunk is the host block size but never less than 512, so 256, 0 and -5 give 512
// while 1024 gives 1024; the dry buffer is sized to that chunk with two channels. Latency is 21
// even before prepare and stays 21 at 48 kHz, with 4 samples of slot alignment.
TEST (ProcessorPrepare, ChunkLengthLatencyAndAlignment)
{
    struct Case { int hostBlock; int expectedChunk; };
    for (auto c : { Case { 256, 512 }, Case { 1024, 1024 }, Case { 0, 512 }, Case { -5, 512 }, Case { 512, 512 } })
    {
        VevodoVaruProcessor p;
        EXPECT_EQ (p.getLatencySamples(), 21);
        p.prepareToPlay (48000.0, c.hostBlock);
        EXPECT_EQ (p.maxBlockSize, c.expectedChunk) << c.hostBlock;
        EXPECT_EQ (p.reportedLatencySamples, 21);
        EXPECT_EQ (p.slotAlignSamples, 4);
        EXPECT_EQ (p.getLatencySamples(), 21);
        EXPECT_EQ (p.dryBuffer.getNumSamples(), c.expectedChunk);
        EXPECT_EQ (p.dryBuffer.getNumChannels(), 2);
    }
}

// Latency is 21 before and after both prepares, so the host must never be told of a change; the
// listener is attached before the first prepare so it would see any such notice.
TEST (ProcessorPrepare, UnchangedLatencyIsNotAnnouncedAgain)
{
    VevodoVaruProcessor p;
    LatencyListener listener;
    p.addListener (&listener);
    p.prepareToPlay (48000.0, 256);
    p.releaseResources();
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (listener.latencyChanges, 0);
    p.removeListener (&listener);
}

// A 1300-sample block, larger than the 512 chunk, must give the same bits as feeding 512, 512 and
// 276 samples in turn to a twin instance. The reference works on a copy, and its results are
// written back into expected.
TEST (ProcessorProcessing, OversizeBlockEqualsConsecutiveSlices)
{
    auto sliced = makeProcessor (2, 48000.0, 512);
    auto reference = makeProcessor (2, 48000.0, 512);

    juce::AudioBuffer<float> big (2, 1300);
    fillSignal (big);
    juce::AudioBuffer<float> expected (big);

    process (*sliced, big);

    int offset = 0;
    // The slice lengths add up to the 1300 of the big block.
    for (int length : { 512, 512, 276 })
    {
        juce::AudioBuffer<float> part (2, length);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, expected, ch, offset, length);
        process (*reference, part);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, offset, part, ch, 0, length);
        offset += length;
    }

    EXPECT_EQ (maxAbsDifference (big, expected), 0.0f);
}

// Two empty blocks before real audio must leave no trace: later output must equal that of an
// instance that never saw them, for mono and for stereo.
TEST (ProcessorProcessing, ZeroLengthBlocksChangeNothing)
{
    for (int channels : { 1, 2 })
    {
        auto p = makeProcessor (channels, 48000.0, 512);
        auto q = makeProcessor (channels, 48000.0, 512);
        juce::AudioBuffer<float> empty (channels, 0);
        process (*p, empty);
        process (*p, empty);

        juce::AudioBuffer<float> a (channels, 700), b (channels, 700);
        fillSignal (a);
        fillSignal (b);
        process (*p, a);
        process (*q, b);
        EXPECT_EQ (maxAbsDifference (a, b), 0.0f) << channels;
    }
}

TEST (ProcessorProcessing, FootswitchThresholdIsStrict)
{
    // Engaged, the left channel carries the chorus; bypassed by the footswitch it does not.
    struct Case { float footswitch; bool engaged; };
    // The footswitch counts as bypassed from 0.5 upward, and NaN counts as bypassed too, so only
    // values strictly below 0.5 engage the chorus. Storing into the raw atomic reaches values the
    // parameter would snap to 0 or 1.
    for (auto c : { Case { 0.0f, true }, Case { 0.49f, true }, Case { 0.5f, false }, Case { 1.0f, false },
                    Case { std::numeric_limits<float>::quiet_NaN(), false } })
    {
        auto p = makeProcessor (2, 48000.0, 512);
        auto engagedRef = makeProcessor (2, 48000.0, 512);
        auto bypassRef = makeProcessor (2, 48000.0, 512);
        setPlain (*bypassRef, "footswitch", 1.0f);
        p->footswitchValue->store (c.footswitch);

        juce::AudioBuffer<float> a (2, 512), e (2, 512), b (2, 512);
        fillSignal (a);
        fillSignal (e);
        fillSignal (b);
        process (*p, a);
        process (*engagedRef, e);
        process (*bypassRef, b);

        EXPECT_EQ (maxAbsDifference (a, c.engaged ? e : b), 0.0f) << c.footswitch;
        // Guards the test itself: the engaged and bypassed references must really differ, or the
        // first check would prove nothing.
        EXPECT_GT (maxAbsDifference (e, b), 0.01f);
    }
}

// Changing one channel's input must not move the other channel's output by a single bit; this is
// checked in both directions, with the differing channel's signal taken from another time offset.
TEST (ProcessorProcessing, StereoChannelsAreIndependent)
{
    auto a = makeProcessor (2, 48000.0, 512);
    auto b = makeProcessor (2, 48000.0, 512);

    juce::AudioBuffer<float> x (2, 2048), y (2, 2048);
    fillSignal (x);
    fillSignal (y, 777);
    // Same right input, different left input.
    y.copyFrom (1, 0, x, 1, 0, 2048);

    process (*a, x);
    process (*b, y);

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (x.getSample (1, i), y.getSample (1, i)) << i;

    // And the other way round: the left output depends only on the left input.
    auto c = makeProcessor (2, 48000.0, 512);
    auto d = makeProcessor (2, 48000.0, 512);
    juce::AudioBuffer<float> u (2, 2048), v (2, 2048);
    fillSignal (u);
    fillSignal (v, 333);
    v.copyFrom (0, 0, u, 0, 0, 2048);
    process (*c, u);
    process (*d, v);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (u.getSample (0, i), v.getSample (0, i)) << i;
}

// The host's bypass delays an impulse by exactly the reported latency, 21 samples at 48 kHz, which
// fits inside the first 64-sample block. That block must therefore hold a single 1 at index 21 on
// every channel and zeros elsewhere. The second block only runs the path on and is not checked.
TEST (ProcessorProcessing, HostBypassDelaysByTheReportedLatency)
{
    for (int channels : { 1, 2 })
    {
        auto p = makeProcessor (channels, 48000.0, 512);
        juce::AudioBuffer<float> buffer (channels, 64);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            if (block == 0)
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, 0, 1.0f);
            p->processBlockBypassed (buffer, midi);
            if (block == 0)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), i == p->getLatencySamples() ? 1.0f : 0.0f)
                            << "channel " << ch << " sample " << i;
            }
        }
        EXPECT_EQ (p->getLatencySamples(), 21);
    }
}

// Counts heap allocations over eight rounds of processBlock plus processBlockBypassed, for every
// mix of capture arming, channel count and footswitch. The first block runs before the counter
// exists, so one-time work on first use is not counted.
TEST (ProcessorProcessing, AudioPathAllocatesNothing)
{
    // With and without the live capture armed (its marker file present at prepare time).
    const auto marker = tamsel::platform::getRoamingAppDataFolder().getChildFile ("Logs/Tamselworks/capture.enable");
    for (bool captureArmed : { false, true })
    for (int channels : { 1, 2 })
        for (bool footswitchBypass : { false, true })
        {
            // The marker must be set or removed before makeProcessor, since it is looked at during
            // prepare; deleting it in the unarmed cases keeps them free of earlier runs.
            if (captureArmed)
                ASSERT_TRUE (marker.getParentDirectory().createDirectory() && marker.replaceWithText ("1"));
            else
                marker.deleteFile();

            auto p = makeProcessor (channels, 48000.0, 512);
            setPlain (*p, "footswitch", footswitchBypass ? 1.0f : 0.0f);
            juce::AudioBuffer<float> buffer (channels, 512);
            juce::MidiBuffer midi;
            fillSignal (buffer);
            p->processBlock (buffer, midi); // first block outside the count

            std::size_t allocations = 0;
            {
                AllocationCounter counter;
                for (int block = 0; block < 8; ++block)
                {
                    // A fresh stretch of signal each round keeps the processed audio changing
                    // rather than repeating one block.
                    fillSignal (buffer, block * 512);
                    p->processBlock (buffer, midi);
                    p->processBlockBypassed (buffer, midi);
                }
                allocations = counter.count();
            }
            EXPECT_EQ (allocations, 0u) << channels << " channels, footswitch " << footswitchBypass
                                        << ", capture " << captureArmed;
        }
    // Removed at the end so later tests and runs find capture off.
    marker.deleteFile();
}

// A host resets on transport jumps and loop restarts and expects a clean start: after loud
// input and a reset the plug-in must sound exactly like a freshly prepared instance (models,
// converters and FIFOs, chorus, alignment and bypass delays), bit for bit, and the reset must
// allocate nothing, as it may come on the audio thread.
TEST (ProcessorProcessing, ResetSoundsLikeAFreshlyPreparedInstance)
{
    // Compares raw bytes, which is stricter than float equality: -0 and +0 differ here.
    auto sameBits = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    };

    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << channels << " channels");
            auto used = makeProcessor (channels, sampleRate, 512);
            auto notReset = makeProcessor (channels, sampleRate, 512);
            auto fresh = makeProcessor (channels, sampleRate, 512);
            juce::MidiBuffer midi;

            // used and notReset get the same loud history, twice the test signal, through both
            // processing paths, so they differ only in the reset that follows.
            for (int block = 0; block < 6; ++block)
                for (auto* p : { used.get(), notReset.get() })
                {
                    juce::AudioBuffer<float> loud (channels, 512);
                    fillSignal (loud, block * 512);
                    loud.applyGain (2.0f);
                    juce::AudioBuffer<float> bypassed (loud);
                    p->processBlock (loud, midi);
                    p->processBlockBypassed (bypassed, midi);
                }

            {
                AllocationCounter counter;
                used->reset();
                EXPECT_EQ (counter.count(), 0u);
            }

            // Silence long enough for every old sample to have left (~170 ms), then a signal.
            bool anyDifferenceWithoutReset = false;
            // Sixteen silent 512-sample blocks (8192 samples), then two blocks of signal. used
            // must match fresh bit for bit in every block, while notReset must differ somewhere by
            // more than 1e-3 to show that the old input would still be heard.
            for (int block = 0; block < 18; ++block)
            {
                juce::AudioBuffer<float> a (channels, 512);
                a.clear();
                if (block >= 16)
                    fillSignal (a, block * 512);
                juce::AudioBuffer<float> b (a), c (a);

                process (*used, a);
                process (*fresh, b);
                process (*notReset, c);
                ASSERT_TRUE (sameBits (a, b)) << "block " << block;
                anyDifferenceWithoutReset = anyDifferenceWithoutReset || maxAbsDifference (c, b) > 1.0e-3f;
            }
            EXPECT_TRUE (anyDifferenceWithoutReset) << "the loud input should still sound without a reset";

            // The host's bypass path starts from silence as well.
            juce::AudioBuffer<float> a (channels, 64), b (channels, 64);
            fillSignal (a);
            fillSignal (b);
            used->processBlockBypassed (a, midi);
            fresh->processBlockBypassed (b, midi);
            EXPECT_TRUE (sameBits (a, b));
        }
}

TEST (ProcessorProcessing, MonoMixesChorusHalfAndHalfWithTheDelayedDryPath)
{
    // The two paths, taken from the plug-in itself: a mono instance bypassed by the footswitch
    // gives the main path alone; the right channel of a stereo instance gives the dry path
    // (second model, delayed by the slot alignment). Engaged mono must then be half the chorus
    // of the main path and half the dry path.
    constexpr int length = 2048, block = 256;
    juce::AudioBuffer<float> input (1, length);
    fillSignal (input);

    // Feeds the whole buffer in 256-sample views over its own memory, so the results land in
    // place.
    auto runInBlocks = [&] (VevodoVaruProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        for (int offset = 0; offset < length; offset += block)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, block);
            process (p, part);
        }
    };

    auto engaged = makeProcessor (1, 48000.0, 512);
    juce::AudioBuffer<float> output (input);
    runInBlocks (*engaged, output);

    auto footswitchBypassed = makeProcessor (1, 48000.0, 512);
    setPlain (*footswitchBypassed, "footswitch", 1.0f);
    juce::AudioBuffer<float> mainPath (input);
    runInBlocks (*footswitchBypassed, mainPath);

    auto stereo = makeProcessor (2, 48000.0, 512);
    juce::AudioBuffer<float> both (2, length);
    both.copyFrom (0, 0, input, 0, 0, length);
    both.copyFrom (1, 0, input, 0, 0, length);
    runInBlocks (*stereo, both);

    // A standalone chorus with the parameter defaults (1 Hz, depth 0.5) rebuilds the expected mono
    // output. The main path is processed as wet, with the stereo instance's right channel passed
    // as the dry signal, in the same 256-sample steps as the plug-in.
    ChorusEngine chorus;
    chorus.prepare ({ 48000.0, 512, 1 });
    chorus.rateHz = 1.0f;
    chorus.targetDepth = 0.5f;
    juce::AudioBuffer<float> expected (mainPath);
    for (int offset = 0; offset < length; offset += block)
    {
        juce::dsp::AudioBlock<float> wet (expected.getArrayOfWritePointers(), 1, static_cast<size_t> (offset), block);
        // Pointer array plus one selects channel 1, the right channel of the stereo run.
        juce::dsp::AudioBlock<float> dry (both.getArrayOfWritePointers() + 1, 1, static_cast<size_t> (offset), block);
        chorus.process (wet, &dry);
    }

    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        // The tolerance allows for float rounding between the two routes; the peak check rules out
        // both sides being silent.
        ASSERT_NEAR (output.getSample (0, i), expected.getSample (0, i), 1.0e-6f) << "sample " << i;
        peak = std::max (peak, std::abs (output.getSample (0, i)));
    }
    EXPECT_GT (peak, 0.05f);

    // Bypassed by the footswitch, mono is the main path alone although the dry path was computed.
    EXPECT_GT (maxAbsDifference (mainPath, output), 0.01f);
}

// Only the log lines written after the file size taken at the start are read. They must be PREPARE
// with the block size, a single NOTE although two oversize blocks were sent, RELEASE, then PREPARE
// again.
TEST (ProcessorDiagnostics, PrepareReleaseAndOversizeBlocksAreLogged)
{
    VevodoVaruProcessor p;
    const auto logFile = p.diagnostics.getLogFile();
    const auto before = logFile.getSize();

    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> big (2, 1300);
    fillSignal (big);
    process (p, big);
    process (p, big);
    p.releaseResources();
    p.prepareToPlay (48000.0, 256);

    juce::MemoryBlock contents;
    ASSERT_TRUE (logFile.loadFileAsData (contents));
    // Decodes only the bytes past the earlier size, so older log content never reaches the line
    // count.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (contents.getData()) + before,
                                              static_cast<int> (contents.getSize() - static_cast<size_t> (before)));
    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 4) << text;
    EXPECT_TRUE (lines[0].contains ("PREPARE")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("block=256")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("NOTE")) << lines[1]; // once per instance, not per block
    EXPECT_TRUE (lines[2].endsWith ("] RELEASE")) << lines[2];
    EXPECT_TRUE (lines[3].contains ("PREPARE")) << lines[3];
}

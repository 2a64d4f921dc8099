/*
 * Drives a LiveCapture over a scratch folder in the home directory and reads the written WAV and
 * info files back. The tests cover when capture is armed, how long its rings are, which window a
 * dump writes and when the input silence gate stops it. Test audio comes from inputAt and
 * outputAt, so each sample read back is compared with the value expected at its capture position.
 * feedUntil stores each block as input, then as output, and loops on the write position those
 * stores advance. The last test repeats this through AudioDiagnostics, with its timer stopped so
 * the ticks are driven by hand.
 */
#include "services/AudioDiagnosticsProbe.h"
#include "services/LiveCapture.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

using vevodovaru::AudioDiagnostics;
using vevodovaru::AudioDiagnosticsProbe;
using vevodovaru::LiveCapture;

namespace
{
    // What the host "sent" at capture position q; the output is its negation, so a window read
    // from the files tells exactly which positions it came from.
    float inputAt (juce::int64 q, int channel)   { return 0.25f + (float) (q % 1000) / 4000.0f + 0.125f * (float) channel; }
    // For q = 12000 on channel 1, inputAt gives 0.25 + 0 + 0.125 = 0.375 and outputAt gives
    // -0.375; inputs stay between 0.25 and 0.62475, so generated input is never quiet enough for
    // the silence gate.
    float outputAt (juce::int64 q, int channel)  { return -inputAt (q, channel); }

    // What readWav learned from a file; valid stays false and every other field stays zero or
    // empty when the file cannot be opened as WAV.
    struct WavContents
    {
        bool valid = false;
        int channels = 0;
        juce::int64 length = 0;
        double sampleRate = 0.0;
        bool floatingPoint = false;
        int bits = 0;
        juce::AudioBuffer<float> audio;
    };

    // The reader takes ownership of the stream (the true argument), so the unique_ptr frees both,
    // and the whole file is read into audio in one call.
    WavContents readWav (const juce::File& file)
    {
        WavContents w;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
            return w;

        w.valid = true;
        w.channels = (int) reader->numChannels;
        w.length = reader->lengthInSamples;
        w.sampleRate = reader->sampleRate;
        w.floatingPoint = reader->usesFloatingPointData;
        w.bits = (int) reader->bitsPerSample;
        w.audio.setSize (w.channels, (int) w.length);
        reader->read (&w.audio, 0, (int) w.length, 0, true, true);
        return w;
    }

    class LiveCaptureFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // getNonexistentChildFile picks a name not yet taken, so each test gets its own folder
            // and never sees files left by another.
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .getNonexistentChildFile ("ornvesk-capture", "", false);
            folder.createDirectory();
            capture = std::make_unique<LiveCapture> (folder, "Orn-Vesk");
        }

        void TearDown() override
        {
            capture.reset();
            folder.deleteRecursively();
        }

        // The marker is created before arm because arming only takes effect when the marker exists
        // as a regular file at the moment arm is called.
        void armWithMarker (double rate)
        {
            capture->getMarkerFile().create();
            capture->arm (rate);
        }

        // Feeds positions up to `end` (from the current write position) in blocks, through the same
        // input-then-output order the diagnostics use.
        void feedUntil (juce::int64 end, int numChannels = 2, int blockSize = 4800,
                        std::function<float (juce::int64, int)> input = inputAt)
        {
            juce::AudioBuffer<float> buffer;

            // The position is reread after every block instead of adding n, so the loop moves on
            // only when storeOutput advances it; the capture must therefore be armed unless end is
            // at or below the current position.
            for (auto q = capture->getWritePosition(); q < end; q = capture->getWritePosition())
            {
                // The last block is cut short: from 0 to 71999 with 4800-sample blocks gives
                // fourteen full blocks and a final one of 4799.
                const int n = (int) juce::jmin ((juce::int64) blockSize, end - q);
                // The buffer is resized each block without keeping its old contents, which is fine
                // because every sample is written below.
                buffer.setSize (numChannels, n, false, false, true);

                for (int c = 0; c < numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, input (q + i, c));

                capture->storeInput (buffer);

                for (int c = 0; c < numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, outputAt (q + i, c));

                // The same buffer is reused for output, so the input file checks rely on
                // storeInput having taken its samples before they are overwritten with the negated
                // values.
                capture->storeOutput (buffer);
            }
        }

        // True if a dump left any of the three files behind; used by every case where nothing may
        // be written.
        bool anyFileWritten() const
        {
            return capture->getInputFile().exists() || capture->getOutputFile().exists() || capture->getInfoFile().exists();
        }

        juce::File folder;
        std::unique_ptr<LiveCapture> capture;
    };
}

TEST_F (LiveCaptureFiles, RingsHoldEightSecondsWhenArmed)
{
    struct RingCase { double rate; int length; };
    // Eight seconds per ring: 48000 × 8 = 384000 and 22050.6 × 8 = 176404.8, cut to 176404. Zero,
    // negative, NaN and 1e12 rates still arm but give no ring, and each arm in the loop resets the
    // write position to 0.
    const RingCase cases[] = { { 48000.0, 384000 }, { 44100.0, 352800 }, { 22050.6, 176404 }, { 0.0, 0 }, { -48000.0, 0 },
                               { std::numeric_limits<double>::quiet_NaN(), 0 }, { 1.0e12, 0 } };

    for (const auto& c : cases)
    {
        armWithMarker (c.rate);
        EXPECT_TRUE (capture->isEnabled());
        EXPECT_EQ (capture->getLength(), c.length) << c.rate;
        EXPECT_EQ (capture->getWritePosition(), 0);
    }
}

// Only a regular file named by getMarkerFile, present when arm runs, arms the capture. A directory
// of that name does not, and creating or deleting the file between arms only counts at the next
// arm.
TEST_F (LiveCaptureFiles, OnlyAMarkerFileFoundAtArmingArmsTheCapture)
{
    capture->arm (48000.0);
    EXPECT_FALSE (capture->isEnabled());
    EXPECT_EQ (capture->getLength(), 0);

    capture->getMarkerFile().createDirectory(); // a folder named capture.enable
    capture->arm (48000.0);
    EXPECT_FALSE (capture->isEnabled());
    capture->getMarkerFile().deleteRecursively();

    capture->getMarkerFile().create(); // created after the prepare
    EXPECT_FALSE (capture->isEnabled());
    capture->arm (48000.0);
    EXPECT_TRUE (capture->isEnabled());

    capture->getMarkerFile().deleteFile(); // removed: armed until the next prepare
    EXPECT_TRUE (capture->isEnabled());
    capture->arm (48000.0);
    EXPECT_FALSE (capture->isEnabled());
}

// With no marker, stores neither advance the position nor give dump anything to write, yet a
// channel count of 2 is still expected after a 2-channel block.
TEST_F (LiveCaptureFiles, NothingIsStoredWhileNotArmed)
{
    capture->arm (48000.0);
    feedUntil (0); // no-op, position stays 0
    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    capture->storeInput (buffer);
    capture->storeOutput (buffer);

    EXPECT_EQ (capture->getWritePosition(), 0);
    EXPECT_EQ (capture->getChannels(), 2);
    // An empty snapshot function is passed; dump must still write nothing while disarmed.
    capture->dump ({});
    EXPECT_FALSE (anyFileWritten());
}

TEST_F (LiveCaptureFiles, DumpWindowEndsAQuarterSecondBehindTheWritePosition)
{
    struct WindowCase { juce::int64 position; bool written; int length; juce::int64 start; };
    // At 48 kHz the window is min(6 s, p − 0.5 s) long and ends a quarter second before p. For p =
    // 1000000 that is 288000 samples from 1000000 − 12000 − 288000 = 700000; for p = 72000, 48000
    // samples from 12000. At 71999 it would be 47999 samples and nothing is written.
    const WindowCase cases[] = {
        { 1000000, true, 288000, 700000 },
        { 72000, true, 48000, 12000 },
        { 71999, false, 0, 0 },
        { 60000, false, 0, 0 },
        { 0, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.position));
        // Files from the previous case are removed so a case that must write nothing is not fooled
        // by an earlier dump.
        for (auto& f : { capture->getInputFile(), capture->getOutputFile(), capture->getInfoFile() })
            f.deleteFile();

        armWithMarker (48000.0);
        feedUntil (c.position);
        ASSERT_EQ (capture->getWritePosition(), c.position);
        capture->dump ({});

        if (! c.written)
        {
            EXPECT_FALSE (anyFileWritten());
            continue;
        }

        const auto input = readWav (capture->getInputFile());
        const auto output = readWav (capture->getOutputFile());
        ASSERT_TRUE (input.valid && output.valid);

        for (const auto* w : { &input, &output })
        {
            EXPECT_EQ (w->channels, 2);
            EXPECT_EQ (w->length, c.length);
            EXPECT_EQ (w->sampleRate, 48000.0);
            EXPECT_EQ (w->bits, 32);
            EXPECT_TRUE (w->floatingPoint);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            // First, second, middle and last samples, each compared with the generator at start +
            // j, which pins both ends of the window.
            for (const int j : { 0, 1, c.length / 2, c.length - 1 })
            {
                EXPECT_EQ (input.audio.getSample (ch, j), inputAt (c.start + j, ch)) << "sample " << j;
                EXPECT_EQ (output.audio.getSample (ch, j), outputAt (c.start + j, ch)) << "sample " << j;
            }
        }

        const auto info = capture->getInfoFile().loadFileAsString();
        // Each key is bracketed by CRLFs, so it must be a whole line and not part of a longer one.
        EXPECT_TRUE (info.contains ("\r\ncapturedSamples=" + juce::String (c.length) + "\r\n"));
        EXPECT_TRUE (info.contains ("\r\nstartSampleIndex=" + juce::String (c.start) + "\r\n"));
    }
}

TEST_F (LiveCaptureFiles, SilenceGateLooksAtEverySeventhInputSample)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

    // The window at p = 72000 covers positions 12000 to 59999; examined are 12000 + 7k.
    struct GateCase { const char* name; juce::int64 position; int channel; float value; bool written; };
    // The gate decides from input alone, since the output stays loud in every case, and examines
    // only positions 12000 + 7k. 12021 is 12000 + 21 and is examined; 12001 is not. A sample
    // passes at magnitude 0.003 or more, so −0.003 and infinity pass while 0.0029 and NaN do not.
    const GateCase cases[] = {
        { "all silent, loud output", -1, 0, 0.0f, false },
        { "first examined sample", 12000, 0, 0.5f, true },
        { "examined sample at the threshold", 12021, 0, 0.003f, true },
        { "negative examined sample", 12021, 0, -0.003f, true },
        { "examined sample below the threshold", 12021, 0, 0.0029f, false },
        { "loud sample between examined ones", 12001, 0, 1.0f, false },
        { "infinite examined sample", 12007, 0, inf, true },
        { "NaN examined sample", 12007, 0, qnan, false },
        { "right channel", 12014, 1, 0.01f, true },
        { "loud just before the window", 11999, 0, 1.0f, false },
        { "loud in the last quarter second", 60004, 0, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto& f : { capture->getInputFile(), capture->getOutputFile(), capture->getInfoFile() })
            f.deleteFile();

        armWithMarker (48000.0);
        // Every input sample is zero except the one at the case's position and channel; position
        // −1 matches none.
        feedUntil (72000, 2, 4800, [&c] (juce::int64 q, int ch) { return q == c.position && ch == c.channel ? c.value : 0.0f; });
        capture->dump ({});

        // All three files appear together or none does.
        EXPECT_EQ (capture->getInputFile().existsAsFile(), c.written);
        EXPECT_EQ (capture->getOutputFile().existsAsFile(), c.written);
        EXPECT_EQ (capture->getInfoFile().existsAsFile(), c.written);
    }
}

TEST_F (LiveCaptureFiles, MonoHostGivesOneChannelFiles)
{
    armWithMarker (44100.0);
    // 512-sample mono blocks up to 100000 give 195 full blocks and a last one of 160, the block
    // value the info file reports.
    feedUntil (100000, 1, 512);
    capture->dump ({});

    const auto input = readWav (capture->getInputFile());
    ASSERT_TRUE (input.valid);
    EXPECT_EQ (input.channels, 1);
    EXPECT_EQ (input.sampleRate, 44100.0);
    EXPECT_EQ (readWav (capture->getOutputFile()).channels, 1);

    // len = min(264600, 100000 - 22050) = 77950; start = 100000 - 11025 - 77950 = 11025
    EXPECT_EQ (capture->getInfoFile().loadFileAsString(),
               "sampleRate=44100\r\nblock=160\r\nchannels=1\r\ncapturedSamples=77950\r\nstartSampleIndex=11025\r\n\r\n");
}

TEST_F (LiveCaptureFiles, InfoFileCarriesTheSnapshotWithCrLfLines)
{
    armWithMarker (48000.0);
    feedUntil (72000);
    // The snapshot's LF line breaks come out as CRLF after the capture lines; with no snapshot the
    // mono test instead sees an empty CRLF line at the end.
    capture->dump ([] { return juce::String ("rate=1\ndepth=0.5\nlatencyReported=21"); });

    EXPECT_EQ (capture->getInfoFile().loadFileAsString(),
               "sampleRate=48000\r\nblock=4800\r\nchannels=2\r\ncapturedSamples=48000\r\nstartSampleIndex=12000\r\n"
               "rate=1\r\ndepth=0.5\r\nlatencyReported=21\r\n");
}

TEST_F (LiveCaptureFiles, OldFilesAreReplacedWholeAndNoScratchFileStays)
{
    // One MiB of 0x5a in each WAV is far more than the new dump needs, so a file overwritten in
    // place without truncation would keep its old length.
    juce::MemoryBlock junk (1 << 20, true);
    junk.fillWith (0x5a);
    capture->getInputFile().replaceWithData (junk.getData(), junk.getSize());
    capture->getOutputFile().replaceWithData (junk.getData(), junk.getSize());
    capture->getInfoFile().replaceWithText ("old info that is much longer than the new one will be ............................................................................................................................");

    armWithMarker (48000.0);
    feedUntil (72000);
    capture->dump ({});

    const auto input = readWav (capture->getInputFile());
    ASSERT_TRUE (input.valid);
    EXPECT_EQ (input.length, 48000);
    // 48000 frames × 2 channels × 4 bytes of float samples, plus 200 bytes for headers.
    EXPECT_LT (capture->getInputFile().getSize(), 48000 * 2 * 4 + 200);
    EXPECT_LT (capture->getOutputFile().getSize(), 48000 * 2 * 4 + 200);
    EXPECT_TRUE (capture->getInfoFile().loadFileAsString().startsWith ("sampleRate=48000\r\n"));

    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    // sort(true) ignores case, so capture.enable comes first; the folder must hold exactly the
    // marker and the three capture files.
    names.sort (true);

    EXPECT_EQ (names.joinIntoString (","), "capture.enable,Orn-Vesk-live-info.txt,Orn-Vesk-live-input.wav,Orn-Vesk-live-output.wav");
}

TEST_F (LiveCaptureFiles, ReArmingStartsFromZeroedRings)
{
    armWithMarker (48000.0);
    // 200000 positions of loud input fill the ring before the re-arm.
    feedUntil (200000);
    armWithMarker (48000.0);
    EXPECT_EQ (capture->getWritePosition(), 0);

    // Only positions are fed (blocks without channels): the old loud input must be gone.
    const juce::AudioBuffer<float> noChannels (0, 4800);
    // Channel-less blocks carry no samples but still advance the position: 15 × 4800 = 72000, the
    // shortest feed that dumps at 48 kHz, so only a zeroed input ring keeps the gate from writing.
    for (int i = 0; i < 15; ++i)
        capture->storeOutput (noChannels);
    EXPECT_EQ (capture->getWritePosition(), 72000);

    capture->dump ({});
    EXPECT_FALSE (anyFileWritten());
}

//==================================================================================================

TEST (LiveCaptureDiagnostics, EveryTenthTickWhileArmedWritesTheFiles)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("ornvesk-capture", "", false);
    folder.createDirectory();
    folder.getChildFile ("capture.enable").create();

    {
        AudioDiagnostics d ("Orn-Vesk", folder);
        // With the timer stopped, only the manual ticks below move the dump countdown.
        AudioDiagnosticsProbe::stopTimer (d);
        int snapshots = 0;
        d.snapshotProvider = [&snapshots] { ++snapshots; return juce::String ("rate=1"); };

        // The marker is present, so this prepare arms the capture with an eight-second ring at 48
        // kHz.
        d.notePrepare (48000.0, 4800, 2, 2, 21, "Host");
        EXPECT_EQ (AudioDiagnosticsProbe::capture (d).getLength(), 384000);

        juce::AudioBuffer<float> buffer (2, 4800);
        // Twenty 4800-sample blocks reach position 96000, so the window is min(288000, 96000 −
        // 24000) = 72000 samples starting at 96000 − 12000 − 72000 = 12000.
        for (juce::int64 q = 0; q < 96000; q += 4800)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4800; ++i)
                    buffer.setSample (c, i, inputAt (q + i, c));

            d.analyseInputBlock (buffer);
            // Negating in place turns the input block into the outputAt values for the same
            // positions.
            buffer.applyGain (-1.0f);
            d.analyseOutputBlock (buffer, 0.001);
        }

        const auto infoFile = folder.getChildFile ("Orn-Vesk-live-info.txt");

        for (int tick = 1; tick <= 9; ++tick)
            AudioDiagnosticsProbe::tick (d);
        EXPECT_FALSE (infoFile.exists());

        // The tenth tick dumps and calls the snapshot provider exactly once.
        AudioDiagnosticsProbe::tick (d);
        ASSERT_TRUE (infoFile.existsAsFile());
        EXPECT_EQ (snapshots, 1);
        EXPECT_TRUE (infoFile.loadFileAsString().endsWith ("startSampleIndex=12000\r\nrate=1\r\n"));

        const auto input = readWav (folder.getChildFile ("Orn-Vesk-live-input.wav"));
        const auto output = readWav (folder.getChildFile ("Orn-Vesk-live-output.wav"));
        ASSERT_TRUE (input.valid && output.valid);
        EXPECT_EQ (input.length, 72000);
        EXPECT_EQ (input.audio.getSample (1, 0), inputAt (12000, 1));
        EXPECT_EQ (output.audio.getSample (1, 0), outputAt (12000, 1));

        // A prepare without the marker disarms: ticks no longer count towards a dump.
        folder.getChildFile ("capture.enable").deleteFile();
        // The info file is deleted so that any dump after the disarming prepare would show; 20
        // ticks is twice the count that dumped before.
        infoFile.deleteFile();
        d.notePrepare (48000.0, 4800, 2, 2, 21, "Host");
        for (int tick = 0; tick < 20; ++tick)
            AudioDiagnosticsProbe::tick (d);
        EXPECT_FALSE (infoFile.exists());
        EXPECT_EQ (snapshots, 1);
    }

    // The folder is removed only after d has been destroyed at the end of the block.
    folder.deleteRecursively();
}

/*
 * Tests AudioDiagnostics' shared log and the reports it builds from audio blocks. Lines go to
 * "<name>-diagnostics.log" as local "YYYY-MM-DD hh:mm:ss [tag] text" ended by CR LF, where the tag
 * is the last five hex digits of the instance's address. Blocks passed to analyseInputBlock and
 * analyseOutputBlock collect into a per-second BlockStats. Each tick writes a WARN line for a
 * second with problems and merges the second into a longer period. When the period is over, a tick
 * writes an OK or HEARTBEAT line and starts a new period. The timer is stopped at once, so
 * AudioDiagnosticsProbe's tick and agePeriod set when seconds and periods end.
 */
#include "services/AudioDiagnosticsProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using vevodovaru::AudioDiagnostics;
using vevodovaru::AudioDiagnosticsProbe;

namespace
{
    // Rebuilds the tag the log prints for an instance: its address in hex, cut to the last five
    // digits, or the whole string when it is shorter.
    juce::String tagOf (const AudioDiagnostics& d)
    {
        const auto hex = juce::String::toHexString ((juce::pointer_sized_int) &d);
        return hex.substring (juce::jmax (0, hex.length() - 5));
    }

    class AudioDiagnosticsLog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The folder is not created here: construction is expected to create it.
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .getNonexistentChildFile ("ornvesk-diagnostics", "", false);
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Stopping the timer right after construction means only the test's explicit ticks write
        // report lines, so line counts do not depend on wall-clock time.
        std::unique_ptr<AudioDiagnostics> make()
        {
            auto d = std::make_unique<AudioDiagnostics> ("Orn-Vesk", folder);
            AudioDiagnosticsProbe::stopTimer (*d);
            return d;
        }

        juce::File logFile() const { return folder.getChildFile ("Orn-Vesk-diagnostics.log"); }

        // writeLine runs under logLock, the same lock the probe takes to change the period start.
        static void write (AudioDiagnostics& d, const juce::String& text)
        {
            const juce::ScopedLock sl (d.logLock);
            d.writeLine (text);
        }

        // The log's lines with time stamp and tag removed; fails on a line without CR LF.
        juce::StringArray messages() const
        {
            // Every line must end in CR LF. Dropping the last CR LF and then splitting on both CR
            // and LF leaves an empty token between each CR and LF, which removeEmptyStrings
            // discards.
            const auto text = logFile().loadFileAsString();
            juce::StringArray result;

            if (text.isEmpty())
                return result;

            EXPECT_TRUE (text.endsWith ("\r\n"));
            juce::StringArray lines;
            lines.addTokens (text.dropLastCharacters (2), "\r\n", "");
            lines.removeEmptyStrings();

            for (auto& line : lines)
                result.add (line.fromFirstOccurrenceOf ("] ", false, false));

            return result;
        }

        juce::File folder;
    };
}

TEST_F (AudioDiagnosticsLog, LineHasTimeStampTagTextAndCrLf)
{
    auto d = make();
    const auto before = juce::Time::getCurrentTime();
    write (*d, "RELEASE");

    const auto text = logFile().loadFileAsString().toStdString();
    std::smatch m;
    // Groups 1 to 6 are the date and time and group 7 the tag of one to five lowercase hex digits.
    // The whole file must be exactly that one line.
    ASSERT_TRUE (std::regex_match (text, m, std::regex (R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) \[([0-9a-f]{1,5})\] RELEASE\r\n)")));
    EXPECT_EQ (juce::String (m[7].str()), tagOf (*d));

    // juce::Time counts months from zero, hence the minus one, and true reads the fields as local
    // time. The two-second tolerance allows for the clock passing a second boundary.
    const juce::Time stamped (std::stoi (m[1]), std::stoi (m[2]) - 1, std::stoi (m[3]),
                              std::stoi (m[4]), std::stoi (m[5]), std::stoi (m[6]), 0, true);
    EXPECT_LE (std::abs ((stamped - before).inSeconds()), 2.0);
}

TEST_F (AudioDiagnosticsLog, LineFeedsInsideTheTextBecomeCrLf)
{
    auto d = make();
    write (*d, "first\nsecond\r\nthird");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("] first\r\nsecond\r\nthird\r\n"));
    // The three CRs are the two added before the inner line feeds plus the one ending the line.
    // The existing CR LF in the text was not doubled.
    EXPECT_EQ (text.removeCharacters ("\r").length(), text.length() - 3);
}

TEST_F (AudioDiagnosticsLog, ConstructionCreatesTheFolderAndWritesNothing)
{
    // A two-level path that does not exist yet shows construction creates every missing folder.
    // The log file itself appears only with the first line.
    folder = folder.getChildFile ("Logs").getChildFile ("Tamselworks");
    auto d = make();

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (logFile().exists());
    EXPECT_EQ (d->getLogFile(), logFile());
}

TEST_F (AudioDiagnosticsLog, PrepareLinesCarryChangeSuffixes)
{
    struct Prepare { double rate; int block; int in; int out; int latency; const char* expected; };
    // A suffix appears only when the rate or block size differs from the previous prepare. The
    // first prepare has nothing to compare with, and changes to channel counts or latency add no
    // suffix. Rates print with six significant digits, so 1234567 shows as 1.23457e+06.
    const Prepare prepares[] = {
        { 48000.0, 512, 2, 2, 21, "PREPARE  sr=48000 block=512 in/out ch=2/2 latency=21 host=Test Host" },
        { 44100.0, 256, 2, 2, 21, "PREPARE  sr=44100 block=256 in/out ch=2/2 latency=21 host=Test Host"
                                  " [SAMPLE RATE CHANGED 48000 -> 44100] [BUFFER SIZE CHANGED 512 -> 256]" },
        { 44100.0, 256, 2, 2, 21, "PREPARE  sr=44100 block=256 in/out ch=2/2 latency=21 host=Test Host" },
        { 44100.0, 0, 1, 1, 19, "PREPARE  sr=44100 block=0 in/out ch=1/1 latency=19 host=Test Host [BUFFER SIZE CHANGED 256 -> 0]" },
        { 44100.0, 128, 1, 1, 19, "PREPARE  sr=44100 block=128 in/out ch=1/1 latency=19 host=Test Host" },
        { 44100.5, 128, 2, 2, -1, "PREPARE  sr=44100.5 block=128 in/out ch=2/2 latency=-1 host=Test Host [SAMPLE RATE CHANGED 44100 -> 44100.5]" },
        { 1234567.0, 64, 2, 2, 21, "PREPARE  sr=1.23457e+06 block=64 in/out ch=2/2 latency=21 host=Test Host"
                                   " [SAMPLE RATE CHANGED 44100.5 -> 1.23457e+06] [BUFFER SIZE CHANGED 128 -> 64]" },
    };

    auto d = make();

    for (const auto& p : prepares)
        d->notePrepare (p.rate, p.block, p.in, p.out, p.latency, "Test Host");

    const auto lines = messages();
    ASSERT_EQ (lines.size(), (int) std::size (prepares));

    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], juce::String (prepares[i].expected)) << "prepare " << i;
}

TEST_F (AudioDiagnosticsLog, OversizeNoteIsWrittenOncePerInstance)
{
    auto d = make();
    d->notePrepare (48000.0, 512, 2, 2, 21, "Host");
    // 1300 samples against an announced 512 is oversize. The later oversize blocks, including the
    // one after a new prepare, write nothing more: the note is once per instance.
    d->noteOversizeBlock (1300, 512);
    d->noteOversizeBlock (2048, 512);
    d->notePrepare (48000.0, 1024, 2, 2, 21, "Host");
    d->noteOversizeBlock (4096, 1024);

    const auto lines = messages();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("PREPARE  "));
    EXPECT_EQ (lines[1], "NOTE  host sent a block of 1300 samples but announced 512 (handled safely by slicing)");
    EXPECT_TRUE (lines[2].startsWith ("PREPARE  "));
}

TEST_F (AudioDiagnosticsLog, LogRestartsOnlyWhenLargerThanTwoMebibytes)
{
    struct SizeCase { juce::int64 size; bool restarted; };
    // 2097152 bytes is exactly 2 MiB: a log of that size is appended to, and one byte more makes
    // it start over.
    const SizeCase cases[] = { { 2097152, false }, { 2097153, true } };

    for (const auto& c : cases)
    {
        for (const bool atConstruction : { false, true })
        {
            SCOPED_TRACE (juce::String (c.size) + (atConstruction ? " at construction" : " before a line"));
            folder.createDirectory();
            // Without atConstruction the instance exists before the big file is written, so the
            // restart must happen when the next line is written rather than at construction.
            auto d = atConstruction ? nullptr : make();

            juce::MemoryBlock filler ((size_t) c.size, true);
            filler.fillWith ('x');
            ASSERT_TRUE (logFile().replaceWithData (filler.getData(), filler.getSize()));

            if (atConstruction)
            {
                d = make();
                // A restart at construction leaves no log file until the first line is written.
                EXPECT_EQ (logFile().exists(), ! c.restarted);
            }

            write (*d, "RELEASE");

            const auto size = logFile().getSize();
            // Everything after the last filler 'x' is the new line, so an appended log grows by
            // exactly that length.
            const auto lineLength = (juce::int64) logFile().loadFileAsString().fromLastOccurrenceOf ("x", false, false).length();

            if (c.restarted)
            {
                EXPECT_LT (size, 100);
                EXPECT_TRUE (logFile().loadFileAsString().endsWith ("] RELEASE\r\n"));
                EXPECT_FALSE (logFile().loadFileAsString().containsChar ('x'));
            }
            else
            {
                EXPECT_EQ (size, c.size + lineLength);
            }

            // The instance is destroyed before its folder is deleted, and each pass starts from an
            // empty folder.
            d.reset();
            folder.deleteRecursively();
        }
    }
}

TEST_F (AudioDiagnosticsLog, TwoInstancesShareTheFileWithTheirOwnTags)
{
    auto first = make();
    auto second = make();
    // Both instances write to the same file, and the tags are what tell their lines apart.
    ASSERT_NE (tagOf (*first), tagOf (*second));

    write (*first, "one");
    write (*second, "two");
    write (*first, "three");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("[" + tagOf (*first) + "] one\r\n"));
    EXPECT_TRUE (text.contains ("[" + tagOf (*second) + "] two\r\n"));
    EXPECT_TRUE (text.contains ("[" + tagOf (*first) + "] three\r\n"));
}

TEST_F (AudioDiagnosticsLog, UnwritableLogIsSkippedSilently)
{
    folder.createDirectory();
    // Writes to a path that is a folder fail, and neither writeLine nor notePrepare throws or
    // replaces the folder.
    logFile().createDirectory(); // a folder where the log file should be
    auto d = make();

    write (*d, "lost");
    d->notePrepare (48000.0, 512, 2, 2, 21, "Host");

    EXPECT_TRUE (logFile().isDirectory());
}

//==================================================================================================
// Per-second warnings and heartbeats

namespace
{
    // Gives each report test one instance with a stopped timer, plus a running sine phase shared
    // by its blocks.
    class AudioDiagnosticsReports : public AudioDiagnosticsLog
    {
    protected:
        void SetUp() override
        {
            AudioDiagnosticsLog::SetUp();
            d = make();
        }

        void TearDown() override
        {
            d.reset();
            AudioDiagnosticsLog::TearDown();
        }

        // One host block through both analysers: a quiet sine on the left, the same raised by 1.0
        // on the right, so that the channels never hold the same value.
        void feed (int numChannels, int numSamples, double processSeconds = 0.0001)
        {
            juce::AudioBuffer<float> buffer (numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (c, i, 0.25f * (float) std::sin (0.01 * (double) (phase + i)) + (float) c);

            // Carrying the phase over makes consecutive blocks continue the sine without a jump at
            // block boundaries.
            phase += numSamples;
            d->analyseInputBlock (buffer);
            // The default 0.0001 s against the 10 ms real-time length of 480 samples at 48000 Hz
            // is a 1% load, far from an overrun.
            d->analyseOutputBlock (buffer, processSeconds);
        }

        juce::StringArray reportLines() const
        {
            auto lines = messages();
            // Assumes the test logged exactly one PREPARE line first.
            lines.removeRange (0, 1); // the PREPARE line
            return lines;
        }

        std::unique_ptr<AudioDiagnostics> d;
        juce::int64 phase = 0;
    };
}

TEST_F (AudioDiagnosticsReports, NoBlocksAfterPrepareWriteNothing)
{
    d->notePrepare (48000.0, 480, 2, 2, 21, "Host");

    for (int i = 0; i < 3; ++i)
    {
        // Even with the period aged by a minute, a tick writes nothing when no block arrived since
        // the prepare.
        AudioDiagnosticsProbe::agePeriod (*d, 60000.0);
        AudioDiagnosticsProbe::tick (*d);
    }

    EXPECT_EQ (messages().size(), 1);
}

TEST_F (AudioDiagnosticsReports, CleanSecondsAreMergedIntoAnOkHeartbeat)
{
    d->notePrepare (48000.0, 480, 2, 2, 21, "Host");

    for (int i = 0; i < 100; ++i)
        feed (2, 480);

    // The first hundred blocks form one second without problems, and an unfinished period writes
    // nothing for it.
    AudioDiagnosticsProbe::tick (*d);
    EXPECT_TRUE (reportLines().isEmpty()); // no problem, period not over

    for (int i = 0; i < 100; ++i)
        feed (2, 480);

    // Moving the period start 30 s back makes this tick end the period, so both seconds merge into
    // one heartbeat with calls=200.
    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    const auto lines = reportLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("OK  calls=200 block 480..480 (announced 480, changes 0, oversize 0) ch=2 | L in pk -12.0dB rms "));
    EXPECT_TRUE (lines[0].contains (" | R in pk "));
    EXPECT_TRUE (lines[0].contains (" | R==L 0% | cpu max "));
    EXPECT_TRUE (lines[0].contains ("overruns 0 | speed "));
    EXPECT_TRUE (lines[0].contains (" samples/s vs announced 48000"));

    // 96000 samples over thirty seconds and more: far below the announced rate.
    EXPECT_TRUE (lines[0].endsWith ("  <-- MISMATCH (host rate differs from announced, or playback stalled / offline render)"));

    // The period restarted: the next seconds alone do not make a heartbeat.
    feed (2, 480);
    // After the heartbeat the period starts over, so this second alone, without aging, adds no
    // line.
    AudioDiagnosticsProbe::tick (*d);
    EXPECT_EQ (reportLines().size(), 1);
}

TEST_F (AudioDiagnosticsReports, BlockSizeChangeWarnsAndMarksTheHeartbeat)
{
    d->notePrepare (48000.0, 512, 2, 2, 21, "Host");
    feed (2, 512);
    feed (2, 256);
    // The block size changed inside this second, which counts as a problem and writes a WARN line
    // at once.
    AudioDiagnosticsProbe::tick (*d);

    auto lines = reportLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("WARN  calls=2 block 256..512 (announced 512, changes 1, oversize 0) ch=2 | L "));

    // A new second starts without a previous block: its first block is no change.
    feed (2, 512);
    // The heartbeat covers the whole period (three calls, 256..512, one change) and is marked
    // because a WARN line was written during it.
    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    lines = reportLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[1].startsWith ("HEARTBEAT (see WARN lines) calls=3 block 256..512 (announced 512, changes 1, oversize 0)"));
}

TEST_F (AudioDiagnosticsReports, WarnComesBeforeTheHeartbeatOfTheSameTick)
{
    d->notePrepare (48000.0, 480, 2, 2, 21, "Host");
    // 0.02 s for a block whose real-time length is 0.01 s is a 200% deadline load and one overrun.
    feed (2, 480, 0.02); // twice the block's real-time duration

    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    const auto lines = reportLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("WARN  "));
    // The WARN line is written before the heartbeat line of the same tick.
    EXPECT_TRUE (lines[0].contains (" | cpu max 200% of deadline avg 200.0% overruns 1"));
    EXPECT_TRUE (lines[1].startsWith ("HEARTBEAT (see WARN lines) "));
}

TEST_F (AudioDiagnosticsReports, MonoSecondsShowOnlyTheLeftPieceUnlessThePeriodHadStereo)
{
    d->notePrepare (48000.0, 480, 1, 1, 21, "Host");
    feed (1, 480);
    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    auto lines = reportLines();
    ASSERT_EQ (lines.size(), 1);
    // With one channel only the left piece is printed, with no right piece and no R==L share.
    EXPECT_TRUE (lines[0].contains (" ch=1 | L in pk "));
    EXPECT_FALSE (lines[0].contains (" | R "));
    EXPECT_FALSE (lines[0].contains ("R==L"));

    // A stereo second, then a mono one, in the same period.
    feed (2, 480);
    // The stereo second merges into the period first, then the mono one.
    AudioDiagnosticsProbe::tick (*d);
    feed (1, 480);
    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    lines = reportLines();
    ASSERT_EQ (lines.size(), 2);
    // The period takes its channel count from its last second, so the right piece is gone. The
    // R==L share still appears because the period holds stereo samples.
    EXPECT_TRUE (lines[1].contains (" ch=1 | L in pk "));
    EXPECT_FALSE (lines[1].contains (" | R in"));
    EXPECT_TRUE (lines[1].contains (" | R==L 0% | cpu max "));
}

TEST_F (AudioDiagnosticsReports, BusyStatisticsLockDropsTheBlock)
{
    d->notePrepare (48000.0, 480, 2, 2, 21, "Host");
    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();

    {
        // The analysis calls run while the test holds the statistics lock. They pass without
        // hanging, so they do not wait for the lock. The zero calls and zero time below show that
        // the block was skipped.
        const juce::SpinLock::ScopedLockType held (AudioDiagnosticsProbe::statsLock (*d));
        d->analyseInputBlock (buffer);
        d->analyseOutputBlock (buffer, 1.0);
    }

    const auto stats = AudioDiagnosticsProbe::secondStats (*d);
    EXPECT_EQ (stats.calls, 0);
    EXPECT_EQ (stats.totalProcessSeconds, 0.0);
}

TEST_F (AudioDiagnosticsReports, WithoutAPrepareNoLoadIsRecorded)
{
    // Without a prepare there is no announced rate, so the 5 s process time adds to the total but
    // produces neither a deadline load nor an overrun.
    feed (2, 480, 5.0);
    const auto stats = AudioDiagnosticsProbe::secondStats (*d);
    EXPECT_EQ (stats.overruns, 0);
    EXPECT_EQ (stats.maxDeadlineLoad, 0.0);
    EXPECT_EQ (stats.totalProcessSeconds, 5.0);

    AudioDiagnosticsProbe::agePeriod (*d, 30000.0);
    AudioDiagnosticsProbe::tick (*d);

    const auto lines = messages();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("OK  calls=1 block 480..480 (announced 0, "));
    // With no announced rate the heartbeat has no speed part.
    EXPECT_TRUE (lines[0].endsWith (" | cpu max 0% of deadline avg 1.0% overruns 0")); // no speed part
}

TEST (AudioDiagnosticsSpeed, MismatchMarkerOnlyBeyondFivePercent)
{
    const juce::String marker = "  <-- MISMATCH (host rate differs from announced, or playback stalled / offline render)";

    struct SpeedCase { juce::int64 samples; double seconds; double rate; const char* expected; };
    // The marker appears only beyond 5% either way: 95 and 105 against 100 are fine, and 94 and
    // 106 are marked. 1440000 samples over 30.5 s is 47213.1 samples/s, about 7% above 44100. A
    // zero rate or zero samples gives an empty suffix.
    const SpeedCase cases[] = {
        { 95, 1.0, 100.0, " | speed 95 samples/s vs announced 100" },
        { 105, 1.0, 100.0, " | speed 105 samples/s vs announced 100" },
        { 94, 1.0, 100.0, " | speed 94 samples/s vs announced 100 MISMATCH" },
        { 106, 1.0, 100.0, " | speed 106 samples/s vs announced 100 MISMATCH" },
        { 1440000, 30.0, 48000.0, " | speed 48000 samples/s vs announced 48000" },
        { 1440000, 30.5, 44100.0, " | speed 47213.1 samples/s vs announced 44100 MISMATCH" },
        { 1440000, 30.0, 0.0, "" },
        { 0, 30.0, 48000.0, "" },
    };

    for (const auto& c : cases)
    {
        auto expected = juce::String (c.expected).replace (" MISMATCH", marker);
        EXPECT_EQ (AudioDiagnosticsProbe::speedSuffix (c.samples, c.seconds, c.rate), expected) << c.samples << " " << c.rate;
    }
}

/*
 * Writes a shared plain-text diagnostics log for one plug-in instance. The audio thread feeds each
 * block into secondStats under a spin try-lock, and a one-second timer on the message thread swaps
 * that second out. The timer writes a WARN line for a second with problems, merges it into
 * periodStats and writes a heartbeat once 30 s have passed. notePrepare records the rates, re-arms
 * the live capture and starts a new period. logLock guards every log write and the period fields,
 * which both notePrepare and the timer touch.
 */
#include "services/AudioDiagnostics.h"

#include "platform/Platform.h"

namespace vevodovaru
{
    namespace
    {
        // Last five hex digits of the object's address: short, and distinct for instances alive
        // at the same time in practice.
        juce::String makeInstanceTag (const void* object)
        {
            // Sample address "7ffe1234abcd" (12 digits) keeps substring(7) = "4abcd"; jmax keeps a
            // hex string shorter than five digits whole.
            const auto hex = juce::String::toHexString ((juce::pointer_sized_int) object);
            return hex.substring (juce::jmax (0, hex.length() - 5));
        }

        void deleteIfOversized (const juce::File& file)
        {
            // Strictly greater: a log of exactly maxLogBytes is kept.
            if (file.getSize() > AudioDiagnostics::maxLogBytes)
                file.deleteFile();
        }
    }

    AudioDiagnostics::AudioDiagnostics (juce::String productName)
        : AudioDiagnostics (std::move (productName),
                            tamsel::platform::getRoamingAppDataFolder().getChildFile ("Logs").getChildFile ("Tamselworks"))
    {
    }

    AudioDiagnostics::AudioDiagnostics (juce::String productName, juce::File logFolder)
        : name (std::move (productName)),
          logDir (std::move (logFolder)),
          logFile (logDir.getChildFile (name + "-diagnostics.log")),
          instanceTag (makeInstanceTag (this)),
          capture (logDir, name)
    {
        // The timer starts only after the folder exists and an oversized log has been removed.
        logDir.createDirectory();
        deleteIfOversized (logFile);
        startTimer (timerIntervalMs);
    }

    AudioDiagnostics::~AudioDiagnostics()
    {
        // Stopped here because members such as capture are destroyed before the Timer base, and a
        // late tick would use them.
        stopTimer();
    }

    //==============================================================================================
    // The log

    void AudioDiagnostics::writeLine (const juce::String& text)
    {
        // Tested before every line, so the log restarts with the first line after it passed 2 MiB.
        deleteIfOversized (logFile);

        // The line is a time stamp, the bracketed instance tag, the text and a line feed, which
        // writeText turns into CR LF.
        const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S ")
                          + "[" + instanceTag + "] " + text + "\n";

        // Opened per line and closed again: several instances in several hosts share the file.
        juce::FileOutputStream out (logFile, 16384);

        // When the file cannot be opened, the line is dropped without any report.
        if (out.openedOk())
            out.writeText (line, false, false, "\r\n");
    }

    void AudioDiagnostics::notePrepare (double sampleRate, int blockSize, int numInputChannels,
                                        int numOutputChannels, int latencySamples,
                                        const juce::String& hostDescription)
    {
        const juce::ScopedLock sl (logLock);

        juce::String suffix;

        // The first prepare (lastSampleRate still 0) reports no change; 44100 then 48000 appends "
        // [SAMPLE RATE CHANGED 44100 -> 48000]".
        if (lastSampleRate > 0.0 && sampleRate != lastSampleRate)
            suffix << " [SAMPLE RATE CHANGED " << juce::String (lastSampleRate) << " -> " << juce::String (sampleRate) << "]";

        if (lastBlockSize > 0 && blockSize != lastBlockSize)
            suffix << " [BUFFER SIZE CHANGED " << lastBlockSize << " -> " << blockSize << "]";

        // Stored after the comparison, so the next prepare compares against this one; the stats
        // formatting and block counting also read these values.
        lastSampleRate = sampleRate;
        lastBlockSize = blockSize;

        juce::String text;
        text << "PREPARE  sr=" << juce::String (sampleRate)
             << " block=" << blockSize
             << " in/out ch=" << numInputChannels << "/" << numOutputChannels
             << " latency=" << latencySamples
             << " host=" << hostDescription
             << suffix;
        writeLine (text);

        capture.arm (sampleRate);

        // periodStats and periodStartMs are reset under logLock, which timerCallback holds when it
        // merges, so a heartbeat never mixes blocks from before and after a prepare.
        periodStartMs = tamsel::platform::getMillisecondCounterHiRes();
        periodStats.reset();
    }

    void AudioDiagnostics::noteOversizeBlock (int numSamples, int announcedBlockSize)
    {
        const juce::ScopedLock sl (logLock);

        // oversizeNoted is not cleared by notePrepare, so each instance writes at most one NOTE
        // line, even across prepares.
        if (oversizeNoted)
            return;

        oversizeNoted = true;

        juce::String text;
        text << "NOTE  host sent a block of " << numSamples
             << " samples but announced " << announcedBlockSize
             << " (handled safely by slicing)";
        writeLine (text);
    }

    //==============================================================================================
    // Block analysis (audio thread)

    void AudioDiagnostics::analyseInputBlock (const juce::AudioBuffer<float>& buffer) noexcept
    {
        // The timer holds statsLock only while it copies and resets; on contention this block's
        // statistics and capture are dropped rather than waited for.
        const juce::SpinLock::ScopedTryLockType lock (statsLock);

        if (! lock.isLocked())
            return;

        const int numSamples = buffer.getNumSamples();
        const int numChannels = buffer.getNumChannels();

        secondStats.countInputBlock (numSamples, numChannels, lastBlockSize);
        capture.storeInput (buffer);

        // Only the first two channels are analysed: a 6-channel buffer yields left and right; a
        // mono buffer yields only inputLeft.
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
            secondStats.analyseSignal (BlockStats::inputLeft + c, buffer.getReadPointer (c), numSamples);

        if (numChannels >= 2)
            secondStats.countStereoIdentity (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples);
    }

    void AudioDiagnostics::analyseOutputBlock (const juce::AudioBuffer<float>& buffer, double processSeconds) noexcept
    {
        const juce::SpinLock::ScopedTryLockType lock (statsLock);

        if (! lock.isLocked())
            return;

        const int numSamples = buffer.getNumSamples();

        capture.storeOutput (buffer);

        for (int c = 0; c < juce::jmin (buffer.getNumChannels(), 2); ++c)
            secondStats.analyseSignal (BlockStats::outputLeft + c, buffer.getReadPointer (c), numSamples);

        secondStats.addProcessingTime (numSamples, lastSampleRate, processSeconds);
    }

    //==============================================================================================
    // Reports (message thread)

    juce::String AudioDiagnostics::formatStats (const BlockStats& stats) const
    {
        return stats.format (lastBlockSize, lastSampleRate);
    }

    juce::String AudioDiagnostics::speedSuffix (juce::int64 periodSamples, double periodSeconds, double sampleRate)
    {
        // The negated comparison also rejects a NaN rate.
        if (! (sampleRate > 0.0) || periodSamples <= 0)
            return {};

        // A 30 s period with 1,323,000 samples gives 44100 samples/s; against an announced 48000
        // the ratio is about 0.919, so the mismatch marker is added.
        const double speed = (double) periodSamples / periodSeconds;

        juce::String suffix;
        suffix << " | speed " << juce::String (speed) << " samples/s vs announced " << juce::String (sampleRate);

        const double ratio = speed / sampleRate;

        if (ratio < 0.95 || ratio > 1.05)
            suffix << "  <-- MISMATCH (host rate differs from announced, or playback stalled / offline render)";

        return suffix;
    }

    void AudioDiagnostics::timerCallback()
    {
        // Short-circuit: ticks are only counted while capture is enabled, so a dump happens on
        // every tenth enabled tick.
        if (capture.isEnabled() && ++timerTicks % ticksPerCaptureDump == 0)
            dumpLiveCapture();

        BlockStats second;

        {
            // Copy and reset happen together, so the audio thread's next block starts a fresh
            // second.
            const juce::SpinLock::ScopedLockType sl (statsLock);
            second = secondStats;
            secondStats.reset();
        }

        // Seconds without blocks are neither reported nor merged; they only lengthen the period.
        if (second.calls == 0)
            return;

        // Taken after statsLock is released, so the audio thread never waits behind a log write.
        const juce::ScopedLock sl (logLock);

        if (second.hasProblems())
            writeLine ("WARN  " + formatStats (second));

        periodStats.merge (second);

        const double now = tamsel::platform::getMillisecondCounterHiRes();

        // Checked only on ticks that had blocks, so a period can run past 30 s and is measured by
        // its real length.
        if (now - periodStartMs < heartbeatPeriodMs)
            return;

        const auto prefix = periodStats.hasProblems() ? juce::String ("HEARTBEAT (see WARN lines) ")
                                                      : juce::String ("OK  ");
        writeLine (prefix + formatStats (periodStats)
                   + speedSuffix (periodStats.samples, (now - periodStartMs) / 1000.0, lastSampleRate));

        periodStats.reset();
        periodStartMs = now;
    }

    void AudioDiagnostics::dumpLiveCapture()
    {
        // snapshotProvider may be empty; capture.dump receives it as it is.
        capture.dump (snapshotProvider);
    }
}

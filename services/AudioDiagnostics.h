#pragma once

#include "services/BlockStats.h"
#include "services/LiveCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace vevodovaru
{
    // A plain-text log of what the host does to the plug-in, shared by every instance and both
    // builds: prepares, releases, the first oversize block, per-second warnings and 30-second
    // heartbeats about the blocks, levels and processing load, plus the optional live capture.
    // Each line is appended with its own open and close and carries a short tag of the writing
    // instance; the file restarts once it has grown beyond 2 MiB.
    class AudioDiagnostics : private juce::Timer
    {
    public:
        // Logs into <roaming application data>/Logs/Tamselworks/<name>-diagnostics.log.
        explicit AudioDiagnostics (juce::String name);

        // Logs into the given folder instead.
        AudioDiagnostics (juce::String name, juce::File logFolder);

        ~AudioDiagnostics() override;

        // Any thread the host prepares on: writes the PREPARE line, re-arms the live capture and
        // starts a new heartbeat period.
        void notePrepare (double sampleRate, int blockSize, int numInputChannels, int numOutputChannels,
                          int latencySamples, const juce::String& hostDescription);

        // Audio thread, for every block longer than the prepared chunk length. Takes logLock; the
        // first call of this instance writes the NOTE line.
        void noteOversizeBlock (int numSamples, int announcedBlockSize);

        // Appends one time-stamped, tagged line. The caller holds logLock.
        void writeLine (const juce::String& text);

        // Audio thread, before and after processing a host block. They try the statistics lock once
        // and drop the block's traces if it is busy; no allocation, no waiting, no system call.
        void analyseInputBlock (const juce::AudioBuffer<float>& buffer) noexcept;
        void analyseOutputBlock (const juce::AudioBuffer<float>& buffer, double processSeconds) noexcept;

        juce::File getLogFolder() const  { return logDir; }
        juce::File getLogFile() const    { return logFile; }

        static constexpr juce::int64 maxLogBytes = 2097152;
        static constexpr int timerIntervalMs = 1000;
        static constexpr double heartbeatPeriodMs = 30000.0;
        static constexpr int ticksPerCaptureDump = 10;

    private:
        friend struct AudioDiagnosticsProbe;

        void timerCallback() override;
        void dumpLiveCapture();
        juce::String formatStats (const BlockStats& stats) const;

        // " | speed ..." part of a heartbeat, with the mismatch marker when the host's pace differs
        // from the announced rate by more than 5 %; empty when there is nothing to compare.
        static juce::String speedSuffix (juce::int64 periodSamples, double periodSeconds, double sampleRate);

        const juce::String name;
        const juce::File logDir;
        const juce::File logFile;
        const juce::String instanceTag;

        juce::SpinLock statsLock;

    public:
        // Held around every log write and the period bookkeeping; releaseResources takes it around
        // its RELEASE line.
        juce::CriticalSection logLock;

    private:
        BlockStats secondStats;
        BlockStats periodStats;
        double lastSampleRate = 0.0;
        double periodStartMs = 0.0;
        int lastBlockSize = 0;
        bool oversizeNoted = false;

    public:
        // Set by the processor: its current settings as text, for the live-capture info file.
        std::function<juce::String()> snapshotProvider;

    private:
        int timerTicks = 0;
        LiveCapture capture;

        JUCE_DECLARE_NON_COPYABLE (AudioDiagnostics)
    };
}

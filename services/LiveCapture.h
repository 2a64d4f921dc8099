#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace vevodovaru
{
    // The diagnostics' optional recording of what the host feeds the plug-in and what it gives back.
    // Armed at prepare by a marker file "capture.enable" in the diagnostics folder; the audio thread
    // then copies every block into rings of eight seconds, and dump() writes the most recent stretch
    // of up to six seconds (unless it is silent) to "<name>-live-input.wav", "<name>-live-output.wav"
    // and "<name>-live-info.txt" in that folder.
    class LiveCapture
    {
    public:
        LiveCapture (juce::File folder, juce::String baseName);

        // Re-arms from scratch for a new sample rate: looks for the marker, sizes and zeroes the
        // rings and restarts the position at 0. Never concurrent with the store calls; waits for a
        // dump that is copying from the rings.
        void arm (double sampleRate);

        // The marker existed at the last arm().
        bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

        // Audio thread. storeInput always records the channel count and block length for the info
        // file, and copies the first two channels into the input rings while armed; storeOutput copies
        // the processed block to the same positions and only then advances the write position.
        void storeInput (const juce::AudioBuffer<float>& buffer) noexcept;
        void storeOutput (const juce::AudioBuffer<float>& buffer) noexcept;

        // Message thread: writes the capture files when at least one second of material lies half a
        // second behind the write position and the input is not silent; otherwise writes nothing.
        void dump (const std::function<juce::String()>& snapshotProvider);

        int getLength() const noexcept             { return length; }
        juce::int64 getWritePosition() const noexcept { return writePos.load (std::memory_order_acquire); }
        int getChannels() const noexcept            { return channels.load (std::memory_order_relaxed); }

        juce::File getMarkerFile() const   { return folder.getChildFile ("capture.enable"); }
        juce::File getInputFile() const    { return folder.getChildFile (baseName + "-live-input.wav"); }
        juce::File getOutputFile() const   { return folder.getChildFile (baseName + "-live-output.wav"); }
        juce::File getInfoFile() const     { return folder.getChildFile (baseName + "-live-info.txt"); }

        static constexpr double ringSeconds = 8.0;
        static constexpr double windowSeconds = 6.0;
        static constexpr float silenceThreshold = 0.003f;
        static constexpr int gateStride = 7;

    private:
        using Rings = std::array<std::vector<float>, 2>;

        static void storeBlock (Rings& rings, const juce::AudioBuffer<float>& buffer,
                                int numChannels, juce::int64 position, int ringLength) noexcept;
        static void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

        const juce::File folder;
        const juce::String baseName;

        // Held by arm() and by the part of dump() that reads the rings, so a prepare on another
        // thread never resizes or frees them under a dump. The audio thread never takes it.
        std::mutex ringsLock;

        std::atomic<bool> enabled { false };
        double sampleRate = 0.0;
        int length = 0;
        Rings input, output;
        std::atomic<int> channels { 0 };
        std::atomic<int> blockSize { 0 };
        std::atomic<juce::int64> writePos { 0 };
    };
}

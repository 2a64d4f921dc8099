#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace vevodovaru
{
    // Counters the diagnostics keep about the host's audio blocks: one record for the current
    // second and one for the current heartbeat period. A plain value type, so copying a record out
    // from under the statistics lock is cheap and nothing in it ever allocates.
    struct BlockStats
    {
        // Signal numbers of the per-signal arrays.
        enum Signal { inputLeft = 0, inputRight = 1, outputLeft = 2, outputRight = 3, numSignals = 4 };

        static constexpr int noBlockYet = 1 << 30; // minBlock's reset value, so the first block sets it
        static constexpr float clickThreshold = 0.3f;
        static constexpr int minHoleLength = 16;

        juce::int64 calls = 0;
        juce::int64 samples = 0;
        juce::int64 blockSizeChanges = 0;
        juce::int64 oversizeBlocks = 0;
        juce::int64 overruns = 0;
        juce::int64 stereoIdentical = 0;
        juce::int64 stereoSamples = 0;
        int minBlock = noBlockYet;
        int maxBlock = 0;
        int lastBlock = 0;
        int numChannels = 0;
        std::array<float, numSignals> peak {};
        std::array<double, numSignals> sumSquares {};
        std::array<juce::int64, numSignals> badSamples {};
        std::array<juce::int64, numSignals> clicks {};
        std::array<juce::int64, numSignals> holes {};
        double maxDeadlineLoad = 0.0;
        double totalProcessSeconds = 0.0;

        void reset() noexcept { *this = BlockStats(); }

        // Bookkeeping of one input block of numSamples per channel over numChannelsInBuffer channels;
        // announcedBlockSize is the host's announced maximum (0 before the first prepare).
        void countInputBlock (int numSamples, int numChannelsInBuffer, int announcedBlockSize) noexcept;

        // Levels, faulty samples, clicks and holes of one channel of one block, as the given signal.
        void analyseSignal (int signal, const float* data, int numSamples) noexcept;

        // Positions at which the first two channels hold exactly the same value.
        void countStereoIdentity (const float* left, const float* right, int numSamples) noexcept;

        // Processing time of one output block of numSamples at sampleRate (0: not prepared yet).
        void addProcessingTime (int numSamples, double sampleRate, double processSeconds) noexcept;

        // Folds a later record (one second) into this one (the period).
        void merge (const BlockStats& later) noexcept;

        // Faulty samples, clicks, holes, overruns, block-size changes or oversize blocks.
        bool hasProblems() const noexcept;

        // The record as one log-line text. announcedBlockSize and sampleRate come from the last prepare.
        juce::String format (int announcedBlockSize, double sampleRate) const;
    };
}

/*
 * Accumulates one record of audio-block diagnostics: block sizes and how often they change,
 * per-signal peak, sum of squares, non-finite samples, clicks and zero holes, how often left
 * equals right, and processing time against each block's real-time deadline. Per block the caller
 * feeds countInputBlock, analyseSignal for each of the four signal slots, countStereoIdentity and
 * addProcessingTime. merge folds one record into another: counts and sums add, peaks and loads
 * take the maximum, and the last block size and channel count come from the later record. format
 * renders a record as one log line, and hasProblems says whether any fault counter is set.
 */
#include "services/BlockStats.h"

#include <cmath>

namespace vevodovaru
{
    namespace
    {
        // Level in dB with one decimal, or "-inf" for silence (and for a NaN that slipped through).
        juce::String decibelText (double value)
        {
            // The threshold keeps log10 away from zero and negative input, and a NaN fails the
            // comparison. For example, 0.5 gives 20 * log10(0.5) and prints as "-6.0dB".
            if (value > 1.0e-9)
                return juce::String (20.0 * std::log10 (value), 1) + "dB";

            return "-inf";
        }
    }

    void BlockStats::countInputBlock (int numSamples, int numChannelsInBuffer, int announcedBlockSize) noexcept
    {
        ++calls;
        samples += numSamples;
        // minBlock starts at noBlockYet, so the first block always replaces it.
        minBlock = juce::jmin (minBlock, numSamples);
        maxBlock = juce::jmax (maxBlock, numSamples);

        // A lastBlock of 0 means no earlier block, so the first block is never a change. Blocks of
        // 512, 512 and 480 give one change. A zero-length block also leaves lastBlock at 0, so the
        // block after it is not compared.
        if (lastBlock != 0 && lastBlock != numSamples)
            ++blockSizeChanges;

        // Before the first prepare the announced size is 0, so no block counts as oversize. With
        // 512 announced, a 1024-sample block counts once.
        if (announcedBlockSize >= 1 && numSamples > announcedBlockSize)
            ++oversizeBlocks;

        lastBlock = numSamples;
        numChannels = numChannelsInBuffer;
    }

    void BlockStats::analyseSignal (int signal, const float* data, int numSamples) noexcept
    {
        int zeroRun = 0;
        bool seenNonZero = false;
        // Starts from the stored peak, so peak stays the maximum since the last reset. The other
        // per-block totals gather in locals and are added once at the end.
        float signalPeak = peak[(size_t) signal];
        double squares = 0.0;
        juce::int64 bad = 0, clickCount = 0, holeCount = 0;

        // Clicks compare only neighbours inside this block, so a jump between one block's last
        // sample and the next block's first is never counted.
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];

            // A hole is a run of exact zeros with something else on both sides within the block,
            // the typical trace of a dropped buffer; a NaN or an infinity ends a run like any sample.
            if (x == 0.0f)
            {
                ++zeroRun;
            }
            else
            {
                // seenNonZero supplies the nonzero sample before the run, and the current sample
                // closes it. The sequence 1, sixteen zeros, 1 counts one hole. Twenty leading
                // zeros then 1 count none, and so do fifteen zeros between nonzero samples.
                if (zeroRun >= minHoleLength && seenNonZero)
                    ++holeCount;

                zeroRun = 0;
                seenNonZero = true;
            }

            // A non-finite sample has already ended any zero run above. It is counted as bad and
            // kept out of the peak, the sum of squares and the click test of this step.
            if (! std::isfinite (x))
            {
                ++bad;
                continue;
            }

            signalPeak = juce::jmax (signalPeak, std::abs (x));
            // Summed in double; format divides by the sample count and takes the square root for
            // RMS.
            squares += (double) x * (double) x;

            // The step is taken in single precision: after an infinity it is infinite (a click),
            // after a NaN it is NaN (no click).
            if (i >= 1 && std::abs (x - data[i - 1]) > clickThreshold)
                ++clickCount;
        }

        peak[(size_t) signal] = signalPeak;
        sumSquares[(size_t) signal] += squares;
        badSamples[(size_t) signal] += bad;
        clicks[(size_t) signal] += clickCount;
        holes[(size_t) signal] += holeCount;
    }

    void BlockStats::countStereoIdentity (const float* left, const float* right, int numSamples) noexcept
    {
        // Exact float equality, so a NaN at a position always counts as different and +0 equals
        // -0.
        juce::int64 identical = 0;

        for (int i = 0; i < numSamples; ++i)
            if (left[i] == right[i])
                ++identical;

        stereoIdentical += identical;
        stereoSamples += numSamples;
    }

    void BlockStats::addProcessingTime (int numSamples, double sampleRate, double processSeconds) noexcept
    {
        // The deadline is the block's playing time. 512 samples at 48000 Hz give about 10.67 ms,
        // so 5.33 ms of processing is a load of 0.5. Without a rate the load and overrun checks
        // are skipped, but the time is still added.
        const double deadline = sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0;

        if (deadline > 0.0)
        {
            maxDeadlineLoad = juce::jmax (maxDeadlineLoad, processSeconds / deadline);

            if (processSeconds > deadline)
                ++overruns;
        }

        totalProcessSeconds += processSeconds;
    }

    void BlockStats::merge (const BlockStats& later) noexcept
    {
        calls += later.calls;
        samples += later.samples;
        blockSizeChanges += later.blockSizeChanges;
        oversizeBlocks += later.oversizeBlocks;
        overruns += later.overruns;
        stereoIdentical += later.stereoIdentical;
        stereoSamples += later.stereoSamples;
        minBlock = juce::jmin (minBlock, later.minBlock);
        maxBlock = juce::jmax (maxBlock, later.maxBlock);
        // Taken from the later record as they stand, even when it saw no block.
        lastBlock = later.lastBlock;
        numChannels = later.numChannels;

        for (size_t s = 0; s < (size_t) numSignals; ++s)
        {
            peak[s] = juce::jmax (peak[s], later.peak[s]);
            sumSquares[s] += later.sumSquares[s];
            badSamples[s] += later.badSamples[s];
            clicks[s] += later.clicks[s];
            holes[s] += later.holes[s];
        }

        maxDeadlineLoad = juce::jmax (maxDeadlineLoad, later.maxDeadlineLoad);
        totalProcessSeconds += later.totalProcessSeconds;
    }

    bool BlockStats::hasProblems() const noexcept
    {
        for (size_t s = 0; s < (size_t) numSignals; ++s)
            if (badSamples[s] != 0 || clicks[s] != 0 || holes[s] != 0)
                return true;

        // The stereo identity share and the load values never count as problems on their own; only
        // overruns do.
        return overruns > 0 || blockSizeChanges > 0 || oversizeBlocks > 0;
    }

    juce::String BlockStats::format (int announcedBlockSize, double sampleRate) const
    {
        // Input and output RMS both divide by the input sample count: the output side counts none.
        const double n = (double) juce::jmax ((juce::int64) 1, samples);

        juce::String text;
        text << "calls=" << calls
             << " block " << minBlock << ".." << maxBlock
             << " (announced " << announcedBlockSize
             << ", changes " << blockSizeChanges
             << ", oversize " << oversizeBlocks
             << ") ch=" << numChannels;

        // Only the first two channels are printed, each input slot c beside its output slot c + 2.
        // With no channels seen, this section is left out.
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            const auto in = (size_t) c;
            const auto out = (size_t) (c + 2);

            text << " | " << (c == 0 ? "L" : "R")
                 << " in pk " << decibelText ((double) peak[in])
                 << " rms " << decibelText (std::sqrt (sumSquares[in] / n))
                 << " bad " << badSamples[in]
                 << " clicks " << clicks[in]
                 << " holes " << holes[in]
                 << " -> out pk " << decibelText ((double) peak[out])
                 << " rms " << decibelText (std::sqrt (sumSquares[out] / n))
                 << " bad " << badSamples[out]
                 << " clicks " << clicks[out]
                 << " holes " << holes[out];
        }

        // The share is left out when nothing was compared, which avoids dividing by zero.
        if (stereoSamples > 0)
            text << " | R==L " << juce::String (100.0 * (double) stereoIdentical / (double) stereoSamples) << "%";

        // Processing time over the audio's playing time. 48000 samples at 48000 Hz with 0.24 s of
        // processing give 24.0%. Without a rate the divisor falls back to 1.0, so the playing time
        // reads as n seconds.
        const double averageLoad = 100.0 * totalProcessSeconds / (n / juce::jmax (1.0, sampleRate));

        text << " | cpu max " << juce::String (100.0 * maxDeadlineLoad)
             << "% of deadline avg " << juce::String (averageLoad, 1)
             << "% overruns " << overruns;

        return text;
    }
}

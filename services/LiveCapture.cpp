/*
 * Keeps the last ringSeconds of host input and processed output, for up to two channels, in
 * circular buffers, and on request writes a recent window as WAV files plus an info text. arm()
 * runs under ringsLock at prepare: it checks the marker file, sizes or frees the rings, and resets
 * the write position. For each block the audio thread then calls storeInput and storeOutput
 * without locking. Only storeOutput advances writePos, with release ordering, after both sides of
 * the block are written. dump() takes ringsLock, loads writePos with acquire, copies a window that
 * lags behind it, and writes the files after releasing the lock.
 */
#include "services/LiveCapture.h"

#include "platform/JuceCompat.h"

#include "services/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <new>

namespace vevodovaru
{
    LiveCapture::LiveCapture (juce::File captureFolder, juce::String name)
        : folder (std::move (captureFolder)), baseName (std::move (name))
    {
    }

    void LiveCapture::arm (double newSampleRate)
    {
        const std::lock_guard<std::mutex> guard (ringsLock);

        // The marker is checked again at every arm, so removing it and preparing again disarms the
        // capture and frees the rings.
        const bool armed = getMarkerFile().existsAsFile();
        int newLength = 0;

        if (armed)
        {
            // A rate the ring length cannot be counted in (or no rate at all) leaves the capture
            // without rings: it stays armed but records nothing.
            const double wanted = newSampleRate * ringSeconds;

            // At 48000 Hz the rings are 384000 samples each. The upper bound keeps the conversion
            // to int defined.
            if (std::isfinite (wanted) && wanted >= 1.0 && wanted <= (double) std::numeric_limits<int>::max())
                newLength = (int) wanted;
        }

        // assign can throw std::bad_alloc partway through the four rings.
        try
        {
            for (auto* rings : { &input, &output })
            {
                for (auto& ring : *rings)
                {
                    if (newLength > 0)
                    {
                        ring.assign ((size_t) newLength, 0.0f);
                    }
                    else
                    {
                        // clear alone keeps the capacity; shrink_to_fit releases it while unarmed.
                        ring.clear();
                        ring.shrink_to_fit();
                    }
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            // Frees every ring, including those already sized, so all four are empty and length 0
            // turns every store call into a no-op.
            for (auto* rings : { &input, &output })
                for (auto& ring : *rings)
                    std::vector<float>().swap (ring);

            newLength = 0;
        }

        enabled.store (armed, std::memory_order_relaxed);
        sampleRate = newSampleRate;
        length = newLength;
        // Store calls never run alongside arm, so restarting at 0 cannot split a block.
        writePos.store (0, std::memory_order_release);
    }

    void LiveCapture::storeBlock (Rings& rings, const juce::AudioBuffer<float>& buffer,
                                  int numChannels, juce::int64 position, int ringLength) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        // The position modulo the ring length gives the start index: with length 384000, position
        // 384100 starts at index 100.
        const int startIndex = (int) (position % ringLength);

        for (int c = 0; c < numChannels; ++c)
        {
            float* ring = rings[(size_t) c].data();
            const float* source = buffer.getReadPointer (c);
            int done = 0, index = startIndex;

            while (done < numSamples)
            {
                // A block that reaches the ring's end is split. Starting at index 383900, 512
                // samples go as 100, then 412 from index 0.
                const int count = juce::jmin (numSamples - done, ringLength - index);
                juce::FloatVectorOperations::copy (ring + index, source + done, count);
                done += count;
                index += count;

                if (index == ringLength)
                    index = 0;
            }
        }
    }

    void LiveCapture::storeInput (const juce::AudioBuffer<float>& buffer) noexcept
    {
        // The channel count and block size are recorded even while unarmed, because dump and the
        // info file read them.
        const int numChannels = juce::jmin (2, buffer.getNumChannels());
        channels.store (numChannels, std::memory_order_relaxed);
        blockSize.store (buffer.getNumSamples(), std::memory_order_relaxed);

        // The input side never moves the position: the output side of the same block does.
        if (length >= 1)
            storeBlock (input, buffer, numChannels, writePos.load (std::memory_order_relaxed), length);
    }

    void LiveCapture::storeOutput (const juce::AudioBuffer<float>& buffer) noexcept
    {
        if (length < 1)
            return;

        // Input and output of one block are stored at the same position, so the same index in both
        // rings holds matching samples.
        const auto position = writePos.load (std::memory_order_relaxed);
        storeBlock (output, buffer, juce::jmin (2, buffer.getNumChannels()), position, length);

        // Published only once the block's samples are in place: everything below the position a
        // reader loads has been written on both sides.
        writePos.store (position + buffer.getNumSamples(), std::memory_order_release);
    }

    void LiveCapture::writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        // The file is deleted first so the new recording replaces it; the check below handles a
        // delete that did not take.
        file.deleteFile();

        auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

        if (! stream->openedOk())
            return;

        // An old file that could not be deleted would otherwise get the new file appended to it.
        if (stream->getPosition() != 0 && (! stream->setPosition (0) || stream->truncate().failed()))
            return;

        auto writer = tamsel::compat::createWavWriter (std::move (stream), rate, audio.getNumChannels(), 32, true);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    void LiveCapture::dump (const std::function<juce::String()>& snapshotProvider)
    {
        juce::AudioBuffer<float> inputAudio, outputAudio;
        double rate = 0.0;
        int numChannels = 0, len = 0;
        juce::int64 start = 0;

        {
            const std::lock_guard<std::mutex> guard (ringsLock);

            // channels is not reset by arm, so 0 here means storeInput has never run.
            numChannels = channels.load (std::memory_order_relaxed);

            if (length < 1 || numChannels == 0)
                return;

            // Loaded once, before any ring is read; the window stays a quarter second behind it so
            // the audio thread can go on writing while the copy is made.
            const juce::int64 position = writePos.load (std::memory_order_acquire);
            rate = sampleRate;

            // At 48000 Hz the full window is 288000 samples. The write position must stay 24000
            // samples ahead of the window, and len takes the smaller of the two.
            const auto fullWindow = (juce::int64) (rate * windowSeconds);
            const auto available = position - (juce::int64) (rate * 0.5);
            len = (int) juce::jmin (fullWindow, available);

            // Less than one second available writes nothing. At 48000 Hz that means a position
            // below 72000.
            if (len < (int) rate)
                return;

            // The window ends a quarter second before the position. Because len is at most the
            // position minus half a second, start is at least a quarter second and never negative.
            // At position 400000 and 48000 Hz, start is 100000 and the window ends at 388000.
            start = position - (juce::int64) (rate * 0.25) - len;

            // Only every seventh input sample decides: cheap, and enough to tell a silent host.
            float peak = 0.0f;

            for (int c = 0; c < numChannels; ++c)
            {
                const auto& ring = input[(size_t) c];

                // Reads samples start, start+7, start+14 and so on while they lie inside the
                // window.
                for (juce::int64 k = 0; gateStride * k < len; ++k)
                {
                    const float value = std::abs (ring[(size_t) ((start + gateStride * k) % length)]);

                    if (value > peak)
                        peak = value;
                }
            }

            // A quiet input writes no file at all, so earlier capture files stay as they were.
            if (peak < silenceThreshold)
                return;

            const auto copyWindow = [&] (const Rings& rings, juce::AudioBuffer<float>& audio)
            {
                audio.setSize (numChannels, len);

                for (int c = 0; c < numChannels; ++c)
                {
                    const float* ring = rings[(size_t) c].data();
                    float* dest = audio.getWritePointer (c);
                    // len is at most six seconds and the ring holds eight, so the copy wraps at
                    // most once; after the first piece the index restarts at 0.
                    int done = 0, index = (int) (start % length);

                    while (done < len)
                    {
                        const int count = juce::jmin (len - done, length - index);
                        juce::FloatVectorOperations::copy (dest + done, ring + index, count);
                        done += count;
                        index = 0;
                    }
                }
            };

            copyWindow (input, inputAudio);
            copyWindow (output, outputAudio);
        }

        // Written outside the lock, so a prepare on another thread is not held up by disk access.
        writeWavFile (getInputFile(), inputAudio, rate);
        writeWavFile (getOutputFile(), outputAudio, rate);

        juce::String info;
        // blockSize is read after the lock is released, so it can already belong to a later block.
        info << "sampleRate=" << juce::String (rate)
             << "\nblock=" << blockSize.load (std::memory_order_relaxed)
             << "\nchannels=" << numChannels
             << "\ncapturedSamples=" << len
             << "\nstartSampleIndex=" << start
             << "\n" << (snapshotProvider ? snapshotProvider() : juce::String())
             << "\n";

        // Written through AtomicFileWriter with CRLF line ends.
        tamsel::AtomicFileWriter::writeText (getInfoFile(), info, tamsel::AtomicFileWriter::LineEnds::crlf);
    }
}

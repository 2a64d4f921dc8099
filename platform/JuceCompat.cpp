/*
 * Wraps the few framework calls whose form changed between JUCE releases, so that callers use one
 * spelling for each: a WAV writer built from a stream it adopts, and fonts built from a height and
 * a style. Preprocessor checks on the JUCE version decide which call each function compiles to.
 * The functions keep no state and may be called in any order.
 */
#include "platform/JuceCompat.h"

namespace tamsel::compat
{
    std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                              double sampleRate, int numChannels,
                                                              int bitsPerSample, bool floatingPoint)
    {
        juce::WavAudioFormat wav;

       #if JUCE_VERSION >= 0x080009
        using Format = juce::AudioFormatWriterOptions::SampleFormat;
        // The sample format is passed explicitly here: integral samples unless floatingPoint is
        // set.
        return wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                .withSampleRate (sampleRate)
                                                .withNumChannels (numChannels)
                                                .withBitsPerSample (bitsPerSample)
                                                .withSampleFormat (floatingPoint ? Format::floatingPoint : Format::integral));
       #else
        // WAV picks IEEE float for 32 bits by itself.
        juce::ignoreUnused (floatingPoint);
        // The older call takes a raw pointer, so the unique_ptr keeps the stream until a writer
        // exists. The metadata is an empty set and the quality index is 0.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              static_cast<unsigned int> (numChannels),
                                                                              bitsPerSample, {}, 0));
        // Ownership passes only on success. On failure the unique_ptr deletes the stream as the
        // function returns. Releasing it unconditionally would leak it, and keeping it after
        // success would delete it twice.
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        return writer;
       #endif
    }

    juce::Font makeFont (float height, bool bold)
    {
        // The style is an int flag: bold maps to Font::bold, and anything else maps to plain.
        const int style = bold ? juce::Font::bold : juce::Font::plain;
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, style));
       #else
        return juce::Font (height, style);
       #endif
    }

    juce::Font makeFont (const juce::String& typefaceName, float height, bool bold)
    {
        const int style = bold ? juce::Font::bold : juce::Font::plain;
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (typefaceName, height, style));
       #else
        return juce::Font (typefaceName, height, style);
       #endif
    }
}

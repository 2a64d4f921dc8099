#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

// The few framework calls whose form differs between JUCE 7 and JUCE 8, behind one spelling.
namespace tamsel::compat
{
    // A WAV writer that owns the stream (JUCE 8.0.9 takes the stream and an options record;
    // earlier versions a raw pointer that the writer adopts once it was created). Null when the
    // writer cannot be made; the stream is then closed.
    std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                              double sampleRate, int numChannels,
                                                              int bitsPerSample, bool floatingPoint);

    // A font of the default typeface, or of the named one (JUCE 8 builds fonts from FontOptions;
    // the Font (height, style) constructor is deprecated there).
    juce::Font makeFont (float height, bool bold = false);
    juce::Font makeFont (const juce::String& typefaceName, float height, bool bold = false);
}

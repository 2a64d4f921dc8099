#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vevodovaru
{
    // The pedal's knobs: only a pointer over the knob bodies painted in the artwork. Buttons over
    // painted parts stay invisible, and symbol captions such as the gear stay legible where the
    // default typeface has no glyph for them.
    class VevodoVaruLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

        // Nothing at all for a button whose fill colours are both fully transparent (the
        // footswitch over the painted one: no outline, no hover or press highlight); the
        // framework's button otherwise.
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        // The framework's button font, in another typeface only when the default one would draw a
        // missing-glyph box for some character of the caption.
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

        // Whether the font draws a real glyph for every visible character of the text.
        static bool drawsEveryCharacter (const juce::Font& font, const juce::String& text);

        // The font's height and style in the first installed typeface that draws the text: the
        // font's own when it does, else a symbol-rich one, else the font unchanged.
        static juce::Font withTypefaceThatDraws (const juce::Font& font, const juce::String& text);
    };
}

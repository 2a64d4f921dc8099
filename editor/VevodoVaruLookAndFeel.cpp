#include "editor/VevodoVaruLookAndFeel.h"

#include "platform/JuceCompat.h"

#include <cmath>
#include <map>

namespace vevodovaru
{
    namespace
    {
        // Typefaces that carry the miscellaneous-symbols block (the gear among them), tried in
        // this order when the default typeface lacks a character. The framework's default sans
        // serif on Linux is the first of Verdana, Bitstream Vera Sans, Luxi Sans, Liberation Sans
        // and DejaVu Sans that is installed, and only the last of those has the gear.
        constexpr const char* symbolTypefaces[] { "DejaVu Sans", "Segoe UI Symbol", "Noto Sans Symbols",
                                                  "Noto Sans Symbols2", "Symbola" };

        juce::Path outlineOf (const juce::Font& font, const juce::String& text)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath (path);
            return path;
        }

        const juce::StringArray& installedTypefaces()
        {
            static const auto names = juce::Font::findAllTypefaceNames();
            return names;
        }
    }

    void VevodoVaruLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
    {
        const float cx = (float) x + (float) width * 0.5f;
        const float cy = (float) y + (float) height * 0.5f;
        const float r = (float) juce::jmin (width, height) * 0.5f;
        const float a = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
        const float sinA = std::sin (a);
        const float cosA = std::cos (a);

        juce::Path pointer;
        pointer.addLineSegment ({ cx + 0.3f * r * sinA, cy - 0.3f * r * cosA,
                                  cx + 0.58f * r * sinA, cy - 0.58f * r * cosA },
                                juce::jmax (0.07f * r, 2.2f));
        g.setColour (juce::Colour (0xfff2eee6));
        g.fillPath (pointer);
    }

    void VevodoVaruLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        // The framework would still draw its outline and a lightened fill under the mouse.
        if (button.findColour (juce::TextButton::buttonColourId).isTransparent()
            && button.findColour (juce::TextButton::buttonOnColourId).isTransparent())
            return;

        LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    }

    juce::Font VevodoVaruLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
    {
        return withTypefaceThatDraws (LookAndFeel_V4::getTextButtonFont (button, buttonHeight), button.getButtonText());
    }

    bool VevodoVaruLookAndFeel::drawsEveryCharacter (const juce::Font& font, const juce::String& text)
    {
        // A character the typeface lacks is drawn as its missing-glyph shape (or not at all), the
        // same shape as a private-use character that no typeface defines.
        const auto missing = outlineOf (font, juce::String::charToString ((juce::juce_wchar) 0x10fffd));

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (juce::CharacterFunctions::isWhitespace (c))
                continue;

            const auto outline = outlineOf (font, juce::String::charToString (c));

            if (outline.isEmpty() || outline == missing)
                return false;
        }

        return true;
    }

    juce::Font VevodoVaruLookAndFeel::withTypefaceThatDraws (const juce::Font& font, const juce::String& text)
    {
        // Painting asks again on every repaint; the answer depends only on the typeface and text.
        static std::map<juce::String, juce::String> chosenTypeface;

        if (text.isEmpty())
            return font;

        const auto key = font.getTypefaceName() + "|" + font.getTypefaceStyle() + "|" + text;
        auto known = chosenTypeface.find (key);

        if (known == chosenTypeface.end())
        {
            juce::String choice = font.getTypefaceName();

            if (! drawsEveryCharacter (font, text))
            {
                for (auto* name : symbolTypefaces)
                {
                    if (! installedTypefaces().contains (name)
                        || ! drawsEveryCharacter (tamsel::compat::makeFont (name, font.getHeight(), font.isBold()), text))
                        continue;

                    choice = name;
                    break;
                }
            }

            known = chosenTypeface.emplace (key, choice).first;
        }

        if (known->second == font.getTypefaceName())
            return font;

        return tamsel::compat::makeFont (known->second, font.getHeight(), font.isBold());
    }
}

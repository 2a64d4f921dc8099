#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vevodovaru
{
    // The pedal's knobs: only a pointer over the knob bodies painted in the artwork.
    class VevodoVaruLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    };
}

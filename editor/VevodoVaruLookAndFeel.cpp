#include "editor/VevodoVaruLookAndFeel.h"

// STUB: replaced by the pedal look-and-feel's implementation.
namespace vevodovaru
{
    void VevodoVaruLookAndFeel::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}
}

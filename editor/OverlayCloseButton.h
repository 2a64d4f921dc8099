#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vevodovaru
{
    // The "Close" button of the full-window overlays (manual, game): dark with light text; a click
    // calls the overlay's onClose when it is set. The button and onClose belong to the same
    // overlay, so the reference the click holds never outlives its target.
    inline void setUpOverlayCloseButton (juce::TextButton& button, const juce::String& componentID,
                                         const std::function<void()>& onClose)
    {
        button.setComponentID (componentID);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202026));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xd9ffffff));
        button.onClick = [&onClose]
        {
            if (onClose)
                onClose();
        };
    }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vevodovaru
{
    // A message box drawn inside the pedal window: a dark veil over its parent (the editor, or a
    // panel covering it) and a small panel centred on it with an icon, a title, the message and
    // the buttons, modal while it is up. Never a window of its own: a top-level window raises X
    // errors without a window manager, which end hosts that keep Xlib's default error handling;
    // a host may create the editor with no display at all; and a desktop box comes up in the
    // middle of the screen, away from the pedal. Its owner holds it, so it goes with its owner;
    // an answer that arrives after that is ignored.
    class PedalMessageBox : public juce::Component
    {
    public:
        struct Button
        {
            juce::String text;
            int result = 0;
            std::vector<juce::KeyPress> keys;
        };

        PedalMessageBox (juce::MessageBoxIconType iconType, const juce::String& title,
                         const juce::String& message, std::vector<Button> buttons);

        // The framework's own box for these options: one button gives 0 and takes Return and
        // Escape; of two, the first gives 1 and takes Return, the second gives 0 and takes
        // Escape, and each also takes its first letter.
        explicit PedalMessageBox (const juce::MessageBoxOptions& options);

        ~PedalMessageBox() override;

        // Lays the box over the whole parent, modal, with the keyboard focus. onResult gets the
        // chosen button's result, or 0 when the box goes otherwise (hidden with its window, or
        // every modal box cancelled); never once the box has been deleted. It may delete the box.
        void show (juce::Component& parent, std::function<void (int)> onResult);

        juce::MessageBoxIconType getIconType() const noexcept   { return iconType; }
        const juce::String& getMessage() const noexcept         { return message; }
        juce::StringArray getButtonTexts() const;
        juce::TextButton* findButton (const juce::String& text) const;

        // The centred panel, in the box's (= its parent's) coordinates.
        juce::Rectangle<int> getPanelBounds() const;

        void paint (juce::Graphics& g) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void parentSizeChanged() override;
        void inputAttemptWhenModal() override;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        void answer (int result);
        juce::GlyphArrangement layOutMessage (float width) const;
        int getMessageHeight() const;
        int getIconSpace() const noexcept;
        int getTextWidth() const noexcept;

        const juce::MessageBoxIconType iconType;
        const juce::String message;
        const std::vector<Button> buttonSpecs;
        juce::OwnedArray<juce::TextButton> buttons;
        bool answered = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalMessageBox)
    };
}

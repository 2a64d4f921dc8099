#pragma once

#include "editor/PresetBrowser.h"

#include <functional>

namespace vevodovaru
{
    // Asks for the name a preset is saved under: a dark veil over the whole editor with a small
    // centred panel holding a title, the name field and Save / Cancel. Not modal: it covers the
    // editor and takes the keyboard focus. The browser owns it and closes it through a posted
    // call, never from inside these callbacks.
    class PresetBrowser::NameDialog : public juce::Component
    {
    public:
        // Shows itself at once over the parent, at the parent's size, with initialName selected.
        NameDialog (juce::Component& parent, const juce::String& initialName,
                    std::function<void (const juce::String&)> onSave, std::function<void()> onCancel);
        ~NameDialog() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        // Width of the centred panel: 320, less on a narrow parent.
        int getPanelWidth() const noexcept;

        juce::Label titleLabel;
        juce::TextEditor nameEditor;
        juce::TextButton saveButton { "Save" };
        juce::TextButton cancelButton { "Cancel" };
        std::function<void (const juce::String&)> onSave;
        std::function<void()> onCancel;

        friend struct PresetBrowserTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameDialog)
    };
}

/*
 * Builds and lays out the save-name dialog. The constructor wires both buttons to the callbacks it
 * was given, sizes itself to the parent, adds itself there and takes the focus, so the dialog is
 * live as soon as it exists. paint draws a veil over the whole area and a rounded panel centred on
 * it. resized places the title, field and button row inside that same panel, and both take the
 * panel's width from getPanelWidth, so the drawing and the layout stay aligned.
 */
#include "editor/PresetNameDialog.h"

#include "platform/JuceCompat.h"

namespace vevodovaru
{
    PresetBrowser::NameDialog::NameDialog (juce::Component& parent, const juce::String& initialName,
                                           std::function<void (const juce::String&)> onSaveIn,
                                           std::function<void()> onCancelIn)
        : onSave (std::move (onSaveIn)),
          onCancel (std::move (onCancelIn))
    {
        setComponentID ("presetNameDialog");
        setAlwaysOnTop (true);

        titleLabel.setText ("Save Preset", juce::dontSendNotification);
        titleLabel.setJustificationType (juce::Justification::centred);
        titleLabel.setFont (tamsel::compat::makeFont (15.0f, true));
        addAndMakeVisible (titleLabel);

        // Single line, and no Return or Escape handlers: only the buttons close the dialog.
        nameEditor.setText (initialName, true);
        nameEditor.selectAll();
        addAndMakeVisible (nameEditor);

        // The name is trimmed before it reaches onSave, so an all-blank field passes an empty
        // string. Without a callback the click does nothing.
        saveButton.onClick = [this]
        {
            if (onSave != nullptr)
                onSave (nameEditor.getText().trim());
        };

        cancelButton.onClick = [this]
        {
            if (onCancel != nullptr)
                onCancel();
        };

        addAndMakeVisible (saveButton);
        addAndMakeVisible (cancelButton);

        // The dialog covers the parent from its origin and becomes its child, so the veil hides
        // the whole editor.
        setBounds (0, 0, parent.getWidth(), parent.getHeight());
        parent.addAndMakeVisible (this);
        toFront (true);
        nameEditor.grabKeyboardFocus();
    }

    PresetBrowser::NameDialog::~NameDialog() = default;

    int PresetBrowser::NameDialog::getPanelWidth() const noexcept
    {
        // Example: a 300-pixel parent gives 260, and any parent 360 or wider gives 320. A parent
        // under 40 wide gives a negative width, which resized clamps to zero for the inner width.
        return juce::jmin (getWidth() - 40, 320);
    }

    void PresetBrowser::NameDialog::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xcc000000));

        const auto pw = getPanelWidth();
        const auto panel = juce::Rectangle<int> (getWidth() / 2 - pw / 2, getHeight() / 2 - 56, pw, 112).toFloat();

        g.setColour (juce::Colour (0xff1e1e20));
        g.fillRoundedRectangle (panel, 6.0f);
        g.setColour (juce::Colour (0xffffe2b0));
        g.drawRoundedRectangle (panel, 6.0f, 1.0f);
    }

    void PresetBrowser::NameDialog::resized()
    {
        const auto pw = getPanelWidth();
        const auto x0 = getWidth() / 2 - pw / 2 + 8;
        const auto iw = juce::jmax (pw - 16, 0);
        const auto h2 = getHeight() / 2;

        titleLabel.setBounds (x0, h2 - 54, iw, 24);
        nameEditor.setBounds (x0, h2 - 28, iw, 28);

        juce::Rectangle<int> row (x0, h2 + 3, iw, 26);
        // Save takes up to 90 on the right, then an 8-pixel gap, then Cancel up to 90. Each slice
        // is clamped to what remains, so with iw = 150 Save gets 90, the gap 8 and Cancel 52.
        saveButton.setBounds (row.removeFromRight (juce::jmin (iw, 90)));
        row.removeFromRight (juce::jmin (row.getWidth(), 8));
        cancelButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 90)));
    }
}

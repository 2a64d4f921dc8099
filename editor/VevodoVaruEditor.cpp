#include "editor/VevodoVaruEditor.h"

#include "engine/VevodoVaruProcessor.h"

// STUB: replaced by the editor window's implementation.
namespace vevodovaru
{
    VevodoVaruEditor::VevodoVaruEditor (VevodoVaruProcessor& processor)
        : juce::AudioProcessorEditor (processor), processorRef (processor)
    {
        setSize (360, 649);
    }

    VevodoVaruEditor::~VevodoVaruEditor() = default;
    void VevodoVaruEditor::paint (juce::Graphics&) {}
    void VevodoVaruEditor::resized() {}
    void VevodoVaruEditor::timerCallback() {}
}

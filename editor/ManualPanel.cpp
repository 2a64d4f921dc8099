#include "editor/ManualPanel.h"

// STUB: replaced by the manual panel's implementation.
namespace vevodovaru
{
    ManualPanel::ManualPanel() = default;
    ManualPanel::~ManualPanel() = default;
    void ManualPanel::paint (juce::Graphics&) {}
    void ManualPanel::resized() {}
}

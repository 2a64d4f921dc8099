#include "editor/PresetBrowser.h"

#include "engine/VevodoVaruProcessor.h"

// STUB: replaced by the preset browser's implementation.
namespace vevodovaru
{
    PresetBrowser::PresetBrowser (VevodoVaruProcessor& processor) : processorRef (processor) {}
    PresetBrowser::~PresetBrowser() = default;
    void PresetBrowser::showMenu (juce::Component*) {}
}

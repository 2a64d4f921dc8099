#include "editor/SettingsPanel.h"

#include "engine/VevodoVaruProcessor.h"

// STUB: replaced by the settings panel's implementation.
namespace vevodovaru
{
    juce::String calibrationEntryLabel (const CalibrationEntry&) { return {}; }

    SettingsPanel::SettingsPanel (VevodoVaruProcessor& processor) : processorRef (processor)
    {
        manualButton.setComponentID ("settingsManualButton");
        addAndMakeVisible (manualButton);
    }

    SettingsPanel::~SettingsPanel() = default;
    void SettingsPanel::paint (juce::Graphics&) {}
    void SettingsPanel::resized() {}
    void SettingsPanel::showCalibrationMenu() {}
    void SettingsPanel::refreshControls() {}
    void SettingsPanel::timerCallback() {}
    void SettingsPanel::refreshUpdateNotice() {}
    void SettingsPanel::handleCalibrationChoice (int) {}
    void SettingsPanel::applyCalibration (float, const juce::String&) {}
    void SettingsPanel::showCalibrationResult (double, LevelOrigin) {}
}

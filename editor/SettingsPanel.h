#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/CalibrationEntry.h"

#include <functional>
#include <memory>

namespace vevodovaru
{
    class VevodoVaruProcessor;

    // How a calibration level was found: the entry's instrument level, its microphone level, or
    // the category's average.
    enum class LevelOrigin
    {
        published = 0,
        micEstimate = 1,
        typicalAverage = 2
    };

    // "Brand Model (Generation)", the generation in brackets only when there is one.
    juce::String calibrationEntryLabel (const CalibrationEntry& entry);

    // The calibration overlay of the editor: Line/DI source, the DI level, the device picker, the
    // update notice and the manual button.
    class SettingsPanel : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit SettingsPanel (VevodoVaruProcessor& processor);
        ~SettingsPanel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        // Opens the device picker at the Auto-Calibrate button; the choice arrives later.
        void showCalibrationMenu();

        // Brings the source toggles and level controls in line with the parameter, then the
        // update notice.
        void refreshControls();

        std::function<void()> onClose;
        std::function<void()> onShowManual;

        // Read by the editor on every tick to time a long press.
        juce::TextButton manualButton;

    private:
        void timerCallback() override;
        void refreshUpdateNotice();

        void handleCalibrationChoice (int result);
        void applyCalibration (float levelDbu, const juce::String& deviceName);
        void showCalibrationResult (double levelDbu, LevelOrigin origin);

        VevodoVaruProcessor& processorRef;

        friend struct SettingsPanelTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
    };
}

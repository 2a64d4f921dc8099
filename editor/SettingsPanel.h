#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PedalMessageBox.h"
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
    //
    // Members are declared in construction order (the attachment after its slider, so that it is
    // destroyed first); manualButton sits between private members because the editor reads it.
    class SettingsPanel : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit SettingsPanel (VevodoVaruProcessor& processor);
        ~SettingsPanel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        // Opens the device picker at the Auto-Calibrate button; the choice arrives later. With an
        // empty table the button is disabled instead, for good.
        void showCalibrationMenu();

        // Brings the source toggles and level controls in line with the parameter, then the
        // update notice.
        void refreshControls();

        std::function<void()> onClose;
        std::function<void()> onShowManual;

    private:
        VevodoVaruProcessor& processorRef;
        juce::Label titleLabel;
        juce::TextButton closeButton;

    public:
        // Read by the editor on every tick to time a long press.
        juce::TextButton manualButton;

    private:
        juce::int64 manualPressStartMs = 0;
        bool manualPressTiming = false;
        juce::HyperlinkButton updateLink;
        juce::Label sourceLabel;
        juce::TextButton lineButton;
        juce::TextButton diButton;
        juce::Label levelLabel;
        juce::Slider levelSlider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment;
        juce::Label autoCalibrateLabel;
        juce::TextButton autoCalibrateButton;
        juce::Label lastCalibratedLabel;
        std::unique_ptr<PedalMessageBox> resultBox;

        void timerCallback() override;
        void refreshUpdateNotice();

        void handleManualButtonStateChange();
        void handleManualButtonClick();
        void selectCalibrationSource (int index);

        // The picker's menu, rebuilt from the processor's table for every showing.
        juce::PopupMenu buildCalibrationMenu() const;

        void handleCalibrationChoice (int result);
        void applyCalibration (float levelDbu, const juce::String& deviceName);
        void showCalibrationResult (double levelDbu, LevelOrigin origin);

        // "12.5 dBu", with the origin's note for estimates.
        static juce::String calibrationLevelText (double levelDbu, LevelOrigin origin);
        // The text of the result box.
        static juce::String calibrationResultMessage (double levelDbu, LevelOrigin origin);

        friend struct SettingsPanelTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
    };
}

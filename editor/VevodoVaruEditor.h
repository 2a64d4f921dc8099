#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ManualPanel.h"
#include "editor/PedalMessageBox.h"
#include "editor/PongGame.h"
#include "editor/PresetBrowser.h"
#include "editor/SettingsPanel.h"
#include "editor/VevodoVaruLookAndFeel.h"

#include <memory>

namespace vevodovaru
{
    class VevodoVaruProcessor;

    // The plug-in window: the pedal artwork with its knobs, footswitch and LED, the gear and
    // PRESETS buttons, and the settings, manual and game overlays. Message thread only.
    class VevodoVaruEditor : public juce::AudioProcessorEditor,
                             private juce::Timer
    {
    public:
        explicit VevodoVaruEditor (VevodoVaruProcessor& processor);
        ~VevodoVaruEditor() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        // The artwork's rectangle in the window: scaled to fit, centred, aspect kept.
        juce::Rectangle<float> getImageBounds() const;

        // Each knob's tooltip names its parameter's current value.
        void updateKnobTooltips();

    private:
        void timerCallback() override;

        // Artwork pixels to window pixels for the current layout.
        float getArtworkScale() const;
        juce::Rectangle<float> getLedDiscBounds() const;
        juce::Rectangle<float> getFootswitchPictureBounds() const;
        juce::Rectangle<float> getPressEllipseBounds() const;

        void showSettingsPanel();
        void openGame();
        void repaintPedal();

        // Asks the first-run question inside this window, unless it was asked meanwhile.
        void showFirstRunPrompt();

        VevodoVaruProcessor& processorRef;

        juce::TooltipWindow tooltipWindow;
        VevodoVaruLookAndFeel pedalLookAndFeel;

        juce::Image backgroundImage;
        juce::Image footswitchImage;

        juce::Slider rateKnob;
        juce::Slider depthKnob;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> rateAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;

        juce::TextButton footswitchButton;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> footswitchAttachment;

        bool effectEngaged = true;
        float pressAnimation = 0.0f; // 0 up .. 1 fully down

        juce::TextButton settingsButton;
        SettingsPanel settingsPanel;

        juce::TextButton presetButton;
        PresetBrowser presetBrowser;

        ManualPanel manualPanel;
        PongGame pongGame;

        float manualHoldSeconds = 0.0f; // how long the settings panel's "?" has been held, in ticks / 60
        bool pongOpened = false;

        // Whether the first-run question waits for this editor to come on screen.
        bool firstRunPending = false;
        std::unique_ptr<PedalMessageBox> firstRunBox;

        int repaintRequests = 0; // whole-editor repaints asked for, for the tests

        friend struct VevodoVaruEditorTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VevodoVaruEditor)
    };
}

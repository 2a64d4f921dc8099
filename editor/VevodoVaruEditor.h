#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ManualPanel.h"
#include "editor/PongGame.h"
#include "editor/PresetBrowser.h"
#include "editor/SettingsPanel.h"
#include "editor/VevodoVaruLookAndFeel.h"

namespace vevodovaru
{
    class VevodoVaruProcessor;

    // The plug-in window: the pedal artwork with its knobs, footswitch and LED, the gear and
    // PRESETS buttons, and the settings, manual and game overlays.
    class VevodoVaruEditor : public juce::AudioProcessorEditor,
                             private juce::Timer
    {
    public:
        explicit VevodoVaruEditor (VevodoVaruProcessor& processor);
        ~VevodoVaruEditor() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        void timerCallback() override;

        VevodoVaruProcessor& processorRef;

        friend struct VevodoVaruEditorTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VevodoVaruEditor)
    };
}

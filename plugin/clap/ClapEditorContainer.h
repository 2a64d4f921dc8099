#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel
{
    // The top-level component embedded in a CLAP host's X11 window: it owns the processor's
    // editor and sizes itself to it. CLAP sizes on X11 are physical pixels; the host's scale, when
    // given, is honoured on top of whatever scale the framework already applies for the display.
    // Create, attach and destroy it on the message thread (or under a MessageManagerLock).
    class ClapEditorContainer final : public juce::Component,
                                      private juce::Timer
    {
    public:
        explicit ClapEditorContainer (juce::AudioProcessor& processor);
        ~ClapEditorContainer() override;

        bool hasEditor() const noexcept  { return editor != nullptr; }

        // The host's scale factor, or none to follow the display's own.
        void setHostScale (std::optional<double> scale);

        // Embeds the component in the host's window and shows it.
        void attachToHostWindow (void* nativeWindow);

        // The editor's size in the host's physical pixels.
        int getPhysicalWidth() const;
        int getPhysicalHeight() const;

        // Called when the editor resized itself, with the new physical size.
        std::function<void (int, int)> onPhysicalSizeChanged;

    private:
        void paint (juce::Graphics& g) override;
        void childBoundsChanged (juce::Component* child) override;
        void timerCallback() override;

        double getPlatformScale() const;
        double getEffectiveScale() const;
        void applyScale();
        void fitToEditor();

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::optional<double> hostScale;
        bool fitting = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditorContainer)
    };
}

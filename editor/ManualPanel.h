#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vevodovaru
{
    // The built-in manual: a title, Close, and the manual's sections in a scrolling view whose
    // scroll bar works but is drawn fully transparent.
    class ManualPanel : public juce::Component
    {
    public:
        // The scrolled text: every section as one attributed text, laid out by the panel's
        // resized for the viewport's width.
        class Content : public juce::Component
        {
        public:
            Content();
            ~Content() override;

            void paint (juce::Graphics& g) override;

        private:
            friend class ManualPanel;
            friend struct ManualPanelTestAccess;

            juce::AttributedString manualText;
            juce::TextLayout layout;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
        };

        ManualPanel();
        ~ManualPanel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        std::function<void()> onClose;

    private:
        // Declared before the viewport, which only views it: the viewport goes first and never
        // deletes it.
        std::unique_ptr<Content> content;
        juce::Viewport viewport;
        juce::Label titleLabel { {}, "Orn-Vesk Manual" };
        juce::TextButton closeButton { "Close" };

        friend struct ManualPanelTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
    };
}

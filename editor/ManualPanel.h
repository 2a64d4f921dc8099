#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vevodovaru
{
    // The built-in manual: a title, Close, and the manual's sections in a scrolling view.
    class ManualPanel : public juce::Component
    {
    public:
        ManualPanel();
        ~ManualPanel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        std::function<void()> onClose;

    private:
        friend struct ManualPanelTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
    };
}

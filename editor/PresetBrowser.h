#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vevodovaru
{
    class VevodoVaruProcessor;

    // One row of a preset list: a factory preset (embedded resource) or a user preset (file).
    struct PresetEntry
    {
        juce::String name;
        bool isFactory = false;
        juce::File file;
        juce::String resourceName;
    };

    // What the editor's PRESETS button opens: the preset menu, loading, saving and deleting.
    // Not a component; the editor holds it by value.
    class PresetBrowser
    {
    public:
        explicit PresetBrowser (VevodoVaruProcessor& processor);
        ~PresetBrowser();

        // Builds the preset menu and shows it at the anchor (the editor's PRESETS button).
        void showMenu (juce::Component* anchor);

        class NameDialog;

    private:
        VevodoVaruProcessor& processorRef;

        friend struct PresetBrowserTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
    };
}

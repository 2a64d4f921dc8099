#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PedalMessageBox.h"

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
        // The lists a menu was built from. Its choice is resolved against these, so a folder that
        // another instance changed while the menu was open never redirects a load or a delete.
        struct MenuEntries
        {
            std::vector<PresetEntry> factory;
            std::vector<PresetEntry> user;
        };

        // Menu result ids.
        static constexpr int headerId = 65535;
        static constexpr int factoryBaseId = 1000;
        static constexpr int userBaseId = 2000;
        static constexpr int saveId = 3000;
        static constexpr int deleteBaseId = 4000;
        static constexpr int noUserPresetsId = 4093;
        static constexpr int noPresetsId = 4094;
        static constexpr int defaultId = 4500;

        // How many user presets a submenu can list before its ids would run into the next range
        // (the Delete ids stop below Default's).
        static constexpr int maxFactoryItems = userBaseId - factoryBaseId;
        static constexpr int maxUserItems = saveId - userBaseId;
        static constexpr int maxDeleteItems = defaultId - deleteBaseId;

        // Buttons of the delete confirmation; dismissing the box in any other way gives keepId.
        static constexpr int keepId = 0;
        static constexpr int deleteId = 1;

        juce::PopupMenu buildMenu (const MenuEntries& entries) const;
        void handleMenuResult (int result, juce::Component* anchor, const MenuEntries& shown);

        std::vector<PresetEntry> listFactoryPresets() const;
        std::vector<PresetEntry> listUserPresets() const;

        void applyPreset (const PresetEntry& entry);
        void resetToDefaults();
        void setParameter (const char* parameterId, float normalisedValue);

        // Asks over the anchor's window (the editor) before the file goes.
        void confirmDelete (const PresetEntry& entry, juce::Component* anchor);
        static void deleteIfConfirmed (int boxResult, const PresetEntry& entry);

        // Shows a box of this browser's over the parent, replacing any it still shows.
        void showMessageBox (juce::Component& parent, std::unique_ptr<PedalMessageBox> box,
                             std::function<void (int)> onResult);

        // Saves the current rate and depth under the name; the result tells why a save failed.
        juce::Result savePreset (const juce::String& wantedName);
        void showSaveFailure (const juce::String& wantedName, const juce::Result& outcome);

        void showSaveDialog (juce::Component* anchor);
        void postCloseDialog();
        void closeDialog();

        std::unique_ptr<NameDialog> nameDialog;
        std::unique_ptr<PedalMessageBox> messageBox;
        VevodoVaruProcessor& processorRef;
        juce::File userPresetFolder;
        juce::String currentPresetName;

        friend struct PresetBrowserTestAccess;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBrowser)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
    };
}

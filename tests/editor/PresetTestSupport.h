#pragma once

#include "editor/PresetBrowser.h"
#include "editor/PresetFiles.h"
#include "editor/PresetNameDialog.h"
#include "engine/VevodoVaruProcessor.h"
#include "support/ComponentTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vevodovaru
{
    // The browser's and the dialog's private parts, for tests.
    struct PresetBrowserTestAccess
    {
        using MenuEntries = PresetBrowser::MenuEntries;
        using NameDialog = PresetBrowser::NameDialog;

        // The browser's keep and delete ids, so a test can hand them back as a result to
        // handleMenuResult or deleteIfConfirmed without showing anything.
        static constexpr int keepId = PresetBrowser::keepId;
        static constexpr int deleteId = PresetBrowser::deleteId;

        static std::vector<PresetEntry> listFactoryPresets (const PresetBrowser& b) { return b.listFactoryPresets(); }
        static std::vector<PresetEntry> listUserPresets (const PresetBrowser& b) { return b.listUserPresets(); }
        // Factory presets come first and user presets second, in the order MenuEntries is
        // aggregate-initialised from the braces.
        static MenuEntries listBoth (const PresetBrowser& b) { return { b.listFactoryPresets(), b.listUserPresets() }; }
        static juce::PopupMenu buildMenu (const PresetBrowser& b, const MenuEntries& e) { return b.buildMenu (e); }

        // Forwards a chosen id together with the entries that were shown, so a test can replay a
        // pick without opening the menu or waiting for its callback.
        static void handleMenuResult (PresetBrowser& b, int result, juce::Component* anchor, const MenuEntries& shown)
        {
            b.handleMenuResult (result, anchor, shown);
        }

        static void applyPreset (PresetBrowser& b, const PresetEntry& e) { b.applyPreset (e); }
        static juce::Result savePreset (PresetBrowser& b, const juce::String& name) { return b.savePreset (name); }
        // Static on the browser, so no browser object is needed to replay a confirmation result
        // for an entry.
        static void deleteIfConfirmed (int result, const PresetEntry& e) { PresetBrowser::deleteIfConfirmed (result, e); }
        static void showSaveDialog (PresetBrowser& b, juce::Component* anchor) { b.showSaveDialog (anchor); }
        static void closeDialog (PresetBrowser& b) { b.closeDialog(); }

        // Hands out the dialog the browser currently holds without taking ownership of it.
        static NameDialog* nameDialog (const PresetBrowser& b) { return b.nameDialog.get(); }
        // Returned by reference so a test can overwrite the browser's state as well as read it.
        static juce::String& currentPresetName (PresetBrowser& b) { return b.currentPresetName; }
        static juce::File& userPresetFolder (PresetBrowser& b) { return b.userPresetFolder; }

        // References into the dialog's own children, usable only while that dialog is alive.
        static juce::Label& titleLabel (NameDialog& d) { return d.titleLabel; }
        static juce::TextEditor& nameEditor (NameDialog& d) { return d.nameEditor; }
        static juce::TextButton& saveButton (NameDialog& d) { return d.saveButton; }
        static juce::TextButton& cancelButton (NameDialog& d) { return d.cancelButton; }
    };
}

namespace vevodovaru::test
{
    using Access = PresetBrowserTestAccess;

    // Runs the dispatch loop on the calling thread for the given time, so posted messages, async
    // callbacks and timers that fall due in that window are delivered.
    inline void runMessageLoop (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Closes every menu and box a test left open and lets their callbacks run.
    inline void dismissEverything()
    {
        // The modal manager delivers callbacks of cancelled components asynchronously, so the loop
        // run afterwards is what actually lets them fire.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runMessageLoop (50);
    }

    inline PedalMessageBox* currentMessageBox()
    {
        return frontMessageBox();
    }

    // The texts of the box's buttons, left to right.
    inline std::vector<std::string> boxButtonTexts (PedalMessageBox& box)
    {
        // Looks each button up by its text, then sorts by x so the result follows the screen and
        // not the order in which the box lists its texts.
        std::vector<juce::TextButton*> buttons;

        for (const auto& text : box.getButtonTexts())
            buttons.push_back (box.findButton (text));

        std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });

        std::vector<std::string> texts;

        for (auto* button : buttons)
            texts.push_back (button->getButtonText().toStdString());

        return texts;
    }

    // A click with the mouse, delivered synchronously as the framework does.
    inline void click (juce::Component& target)
    {
        // Both events use the component's own centre and one timestamp. The down event carries the
        // left button and the up event no modifiers. They go straight to target, so no hit test or
        // parent routing is involved.
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::ModifierKeys mods) { return makeMouseEvent (target, centre, mods, centre, now, false); };

        target.mouseDown (event (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        target.mouseUp (event (juce::ModifierKeys()));
    }

    // Leaves the file holding exactly text, creating its folder first and removing any old
    // content.
    inline void writeText (const juce::File& file, const std::string& text)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        // Empty text needs create(), since JUCE's replaceWithData with zero bytes deletes the file
        // instead of leaving an empty one. An ASSERT here only returns from this helper, so the
        // calling test keeps running unless it checks for a fatal failure.
        if (text.empty())
            ASSERT_TRUE (file.create().wasOk()) << file.getFullPathName();
        else
            ASSERT_TRUE (file.replaceWithData (text.data(), text.size())) << file.getFullPathName();
    }

    inline std::string readText (const juce::File& file)
    {
        // The load result is ignored: a missing file leaves the block empty and reads back as an
        // empty string.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString().toStdString();
    }

    // The names of the files in a folder, sorted, hidden ones included.
    inline std::vector<std::string> fileNames (const juce::File& folder)
    {
        std::vector<std::string> names;

        // Direct children only, files and folders alike. Sorting makes comparisons independent of
        // the order the filesystem returns.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (f.getFileName().toStdString());

        std::sort (names.begin(), names.end());
        return names;
    }

    inline bool hasTemporaryFile (const juce::File& folder)
    {
        // rfind from position 0 can only match at the start, so this is a prefix test: saving_1
        // counts, old_saving_1 does not.
        for (const auto& name : fileNames (folder))
            if (name.rfind ("saving_", 0) == 0)
                return true;

        return false;
    }

    inline float plain (VevodoVaruProcessor& p, const char* id)
    {
        // The raw value is the parameter's plain value in its own range, so a choice set to 1
        // reads as 1.0 and not as a 0..1 fraction.
        return p.parameters.getRawParameterValue (id)->load();
    }

    inline void setNormalised (VevodoVaruProcessor& p, const char* id, float value)
    {
        // Takes a 0..1 value and tells the host as a user edit would; plain() reads back the
        // mapped value.
        p.parameters.getParameter (id)->setValueNotifyingHost (value);
    }

    // The same parameter as plain(), read in 0..1.
    inline float normalised (VevodoVaruProcessor& p, const char* id)
    {
        return p.parameters.getParameter (id)->getValue();
    }

    // One line per menu item, submenu items indented: "1000 Classic Chorus", "4093 ... (disabled)",
    // "----" for a separator, "Factory >" for a submenu.
    inline void describeMenu (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
    {
        // Each call walks one menu level. A submenu's items come from the recursive call, indented
        // two spaces more per level.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
            {
                lines.push_back (indent + "----");
            }
            else if (item.subMenu != nullptr)
            {
                lines.push_back (indent + item.text.toStdString() + " >" + (item.isEnabled ? "" : " (disabled)"));
                describeMenu (*item.subMenu, lines, indent + "  ");
            }
            else
            {
                // Disabled is written before ticked, so an item that is both reads "7 Name
                // (disabled) (ticked)".
                lines.push_back (indent + std::to_string (item.itemID) + " " + item.text.toStdString()
                                 + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
            }
        }
    }

    // Convenience form that starts at the top level with no indent.
    inline std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
    {
        std::vector<std::string> lines;
        describeMenu (menu, lines);
        return lines;
    }

    // Snapshots go to <build>/snapshots, beside the tests folder that holds this executable.
    // Takes capabilities out of this thread's effective set for a scope, so that root is held to
    // permission bits and sticky folders like any other user. Does nothing for other users.
    class ScopedCapabilityDrop
    {
    public:
        // Reads the calling thread's sets (pid 0) in the two-word version 3 layout. If that read
        // fails, active stays false and nothing is changed or restored.
        ScopedCapabilityDrop (std::initializer_list<int> capabilities)
        {
            header.version = _LINUX_CAPABILITY_VERSION_3;
            header.pid = 0;

            if (syscall (SYS_capget, &header, saved) != 0)
                return;

            // Works on a copy so saved keeps the sets to restore. Only the effective set is
            // narrowed and permitted is left as it was, which is what lets the destructor raise
            // them again.
            __user_cap_data_struct reduced[2] = { saved[0], saved[1] };

            // Capability n sits in word n / 32 at bit n % 32; for n = 33 that is bit 1 of the
            // second word. Values must lie in 0..63, since only two words exist.
            for (const auto cap : capabilities)
                reduced[cap / 32].effective &= ~(1u << (cap % 32));

            // active records whether the drop took effect; only then does the destructor write the
            // saved sets back.
            active = syscall (SYS_capset, &header, reduced) == 0;
        }

        ~ScopedCapabilityDrop()
        {
            if (active)
                syscall (SYS_capset, &header, saved);
        }

        // Not copyable, so exactly one object writes the saved sets back.
        ScopedCapabilityDrop (const ScopedCapabilityDrop&) = delete;
        ScopedCapabilityDrop& operator= (const ScopedCapabilityDrop&) = delete;

    private:
        // Kept from construction so the destructor restores with the same header and the exact
        // sets read before the drop.
        __user_cap_header_struct header {};
        __user_cap_data_struct saved[2] {};
        bool active = false;
    };

    // What the browser's menu tests share: a processor, its browser and an empty preset folder.
    class PresetBrowserFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each test starts with the user preset folder gone, so no file from an earlier test
            // shows up in a listing.
            folder = getUserPresetFolder();
            folder.deleteRecursively();
            // The processor is made first because the browser is built from it; TearDown destroys
            // them in the reverse order.
            processor = std::make_unique<VevodoVaruProcessor>();
            browser = std::make_unique<PresetBrowser> (*processor);

            // The editor stand-in that the browser's boxes come up in, with PRESETS at its place.
            pedal.setSize (360, 649);
            // A 110-wide button at x = 125 is centred on the 360-wide pedal: 125 + 55 = 180.
            presetsButton.setBounds (125, 8, 110, 26);
            pedal.addAndMakeVisible (presetsButton);
            pedal.setVisible (true);
        }

        void TearDown() override
        {
            // Menus and boxes go first, while the browser their callbacks may use still exists.
            // The short loop after the resets lets remaining posted messages run before the folder
            // is removed.
            dismissEverything();
            browser.reset();
            processor.reset();
            runMessageLoop (10);
            folder.deleteRecursively();
        }

        // Only names a file in the user preset folder; nothing is created.
        juce::File userFile (const juce::String& fileName) const { return folder.getChildFile (fileName); }

        void writePreset (const juce::String& fileName, const std::string& text) const
        {
            writeText (userFile (fileName), text);
        }

        // std::to_string prints six decimals, so presetText ("A", 0.5, 0.25) gives {"name": "A",
        // "params": {"rate": 0.500000, "depth": 0.250000}}. name is inserted as is, so it must
        // hold no quotes or backslashes.
        static std::string presetText (const std::string& name, double rate, double depth)
        {
            return "{\"name\": \"" + name + "\", \"params\": {\"rate\": " + std::to_string (rate)
                   + ", \"depth\": " + std::to_string (depth) + "}}";
        }

        // Builds the menu from empty entries and returns its first line as describeMenu writes it,
        // or an empty string if the menu has no items.
        std::string header() const
        {
            const auto lines = describeMenu (Access::buildMenu (*browser, {}));
            return lines.empty() ? std::string() : lines.front();
        }

        // Set from getUserPresetFolder in SetUp and removed both there and in TearDown.
        juce::File folder;
        juce::Component pedal;
        juce::TextButton presetsButton { "PRESETS" };
        std::unique_ptr<VevodoVaruProcessor> processor;
        std::unique_ptr<PresetBrowser> browser;
    };
}

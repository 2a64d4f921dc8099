/*
 * Lists presets from two sources, builds the preset popup menu, and carries out its choices on the
 * processor's rate and depth parameters. Factory presets are embedded resources whose names end in
 * "_preset"; user presets are .preset files in the user folder. Both lists are read again each
 * time the menu opens and kept as a shared snapshot, so an answer maps to the entry the menu
 * actually showed. A choice loads a preset, resets to defaults, opens the name dialog to save, or
 * asks through a PedalMessageBox before deleting. The browser holds the current preset name, the
 * open box and the open dialog, and its asynchronous callbacks check that it still exists before
 * using them.
 */
#include "editor/PresetBrowser.h"

#include "editor/PresetFiles.h"
#include "editor/PresetNameDialog.h"
#include "engine/VevodoVaruProcessor.h"

#include "BinaryData.h"

#include <algorithm>
#include <limits>

namespace vevodovaru
{
    namespace
    {
        void sortByName (std::vector<PresetEntry>& entries)
        {
            // Stable: entries of equal name keep the folder's order, and a comparison that is not
            // a strict weak order for some odd names can never make the sort run out of bounds.
            std::stable_sort (entries.begin(), entries.end(), [] (const PresetEntry& a, const PresetEntry& b)
            {
                // Natural comparison orders embedded numbers by value, so "Preset 2" comes before
                // "Preset 10".
                return a.name.compareNatural (b.name, true) < 0;
            });
        }

        // A user preset's whole content; false when it cannot be read or is too large to parse.
        bool readPresetFile (const juce::File& file, juce::MemoryBlock& bytes)
        {
            // byteCount casts the size to int, so a file larger than 2147483647 bytes is refused
            // here instead of being read.
            if (file.getSize() > std::numeric_limits<int>::max())
                return false;

            return file.loadFileAsData (bytes);
        }

        int byteCount (const juce::MemoryBlock& bytes)
        {
            return static_cast<int> (bytes.getSize());
        }
    }

    PresetBrowser::PresetBrowser (VevodoVaruProcessor& processor)
        : processorRef (processor),
          userPresetFolder (getUserPresetFolder())
    {
    }

    PresetBrowser::~PresetBrowser() = default;

    //==============================================================================================
    std::vector<PresetEntry> PresetBrowser::listFactoryPresets() const
    {
        std::vector<PresetEntry> entries;

        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const auto* resourceName = BinaryData::namedResourceList[i];

            // Only resources named with the "_preset" suffix are presets. The resource name is
            // stored in the entry so applyPreset can fetch the same data again; a factory entry
            // has no file.
            if (! juce::String::fromUTF8 (resourceName).endsWith ("_preset"))
                continue;

            int size = 0;
            const auto* data = BinaryData::getNamedResource (resourceName, size);
            entries.push_back ({ readPresetName (data, size), true, {}, juce::String::fromUTF8 (resourceName) });
        }

        sortByName (entries);
        return entries;
    }

    std::vector<PresetEntry> PresetBrowser::listUserPresets() const
    {
        std::vector<PresetEntry> entries;

        // A folder that doesn't exist yet gives an empty list, not an error; savePreset creates
        // it.
        if (! userPresetFolder.isDirectory())
            return entries;

        // Only the folder's own files are searched, not subfolders. A file that can't be read is
        // left out of the menu.
        for (const auto& file : userPresetFolder.findChildFiles (juce::File::findFiles, false, "*.preset"))
        {
            juce::MemoryBlock bytes;

            if (! readPresetFile (file, bytes))
                continue;

            auto name = readPresetName (bytes.getData(), byteCount (bytes));

            // A file such as "Warm.preset" whose content yields no name is listed as "Warm".
            if (name.isEmpty())
                name = file.getFileNameWithoutExtension();

            entries.push_back ({ name, false, file, {} });
        }

        sortByName (entries);
        return entries;
    }

    //==============================================================================================
    void PresetBrowser::showMenu (juce::Component* anchor)
    {
        // The menu answers later, and the folder may change meanwhile. The snapshot is captured by
        // the callback, which keeps it alive, so handleMenuResult indexes the same lists the menu
        // was built from.
        const auto shown = std::make_shared<const MenuEntries> (MenuEntries { listFactoryPresets(), listUserPresets() });

        // The editor, and with it this browser and the anchor, may be gone when the menu answers.
        juce::WeakReference<PresetBrowser> browser (this);
        juce::Component::SafePointer<juce::Component> safeAnchor (anchor);

        buildMenu (*shown).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (anchor),
                                          [browser, safeAnchor, shown] (int result)
                                          {
                                              // If the browser is gone, the choice is dropped. The
                                              // anchor can be null by then, and the handlers that
                                              // need it check for that.
                                              if (auto* target = browser.get())
                                                  target->handleMenuResult (result, safeAnchor.getComponent(), *shown);
                                          });
    }

    juce::PopupMenu PresetBrowser::buildMenu (const MenuEntries& entries) const
    {
        juce::PopupMenu menu;
        // A disabled header item that shows the name of the last applied or saved preset.
        menu.addItem (headerId, currentPresetName.isEmpty() ? juce::String ("No preset selected")
                                                            : "Preset: " + currentPresetName,
                      false, false);
        menu.addSeparator();

        if (! entries.factory.empty())
        {
            juce::PopupMenu factory;

            // Each item's id is its base plus its index in the snapshot list, so handleMenuResult
            // recovers the index by subtraction. The max counts limit how many items are listed.
            for (int i = 0; i < static_cast<int> (entries.factory.size()) && i < maxFactoryItems; ++i)
                factory.addItem (factoryBaseId + i, entries.factory[(size_t) i].name);

            menu.addSubMenu ("Factory", factory);
        }

        const int numUser = static_cast<int> (entries.user.size());
        juce::PopupMenu user;

        // The User submenu is always added; when it is empty it holds a disabled hint that points
        // to Save Preset.
        if (numUser == 0)
            user.addItem (noUserPresetsId, "(no user presets yet -- Save Preset)", false, false);

        for (int i = 0; i < numUser && i < maxUserItems; ++i)
            user.addItem (userBaseId + i, entries.user[(size_t) i].name);

        menu.addSubMenu ("User", user);

        if (entries.factory.empty() && numUser == 0)
            menu.addItem (noPresetsId, "No presets available yet", false, false);

        menu.addSeparator();
        menu.addItem (defaultId, "Default");
        menu.addItem (saveId, "Save Preset");

        // The Delete submenu uses the same indexes into the user list, under deleteBaseId.
        if (numUser > 0)
        {
            juce::PopupMenu toDelete;

            for (int i = 0; i < numUser && i < maxDeleteItems; ++i)
                toDelete.addItem (deleteBaseId + i, entries.user[(size_t) i].name);

            menu.addSubMenu ("Delete User Preset...", toDelete);
        }

        return menu;
    }

    void PresetBrowser::handleMenuResult (int result, juce::Component* anchor, const MenuEntries& shown)
    {
        // 0 is what the menu returns when it is dismissed without a choice.
        if (result == 0)
            return;

        // The entry the menu showed under this result, or null.
        const auto shownEntry = [result] (const std::vector<PresetEntry>& list, int baseId) -> const PresetEntry*
        {
            // Example: factoryBaseId + 3 gives index 3, the fourth factory entry shown. An index
            // outside the snapshot gives null, and the choice does nothing.
            const auto index = result - baseId;
            return index >= 0 && index < static_cast<int> (list.size()) ? &list[(size_t) index] : nullptr;
        };

        if (result == defaultId)
        {
            resetToDefaults();
        }
        else if (result >= factoryBaseId && result < factoryBaseId + 1000)
        {
            if (const auto* entry = shownEntry (shown.factory, factoryBaseId))
                applyPreset (*entry);
        }
        else if (result >= userBaseId && result < userBaseId + 1000)
        {
            if (const auto* entry = shownEntry (shown.user, userBaseId))
                applyPreset (*entry);
        }
        else if (result == saveId)
        {
            showSaveDialog (anchor);
        }
        else if (result >= deleteBaseId && result < deleteBaseId + 1000)
        {
            // A file that is gone since the menu opened is not asked about.
            if (const auto* entry = shownEntry (shown.user, deleteBaseId))
                if (! entry->isFactory && entry->file.existsAsFile())
                    confirmDelete (*entry, anchor);
        }
    }

    //==============================================================================================
    void PresetBrowser::applyPreset (const PresetEntry& entry)
    {
        // fileBytes is declared here, outside the branch, because data points into it until
        // parsePresetParams has run. For a factory preset, data points straight at the embedded
        // resource.
        juce::MemoryBlock fileBytes;
        const void* data = nullptr;
        int size = 0;

        if (entry.isFactory)
        {
            data = BinaryData::getNamedResource (entry.resourceName.toRawUTF8(), size);
        }
        else if (entry.file != juce::File() && entry.file.existsAsFile())
        {
            if (! readPresetFile (entry.file, fileBytes))
                return;

            data = fileBytes.getData();
            size = byteCount (fileBytes);
        }

        // If a user file has vanished, data stays null and size stays 0. The ok flag then decides
        // whether anything changes.
        const auto params = parsePresetParams (data, size);

        if (! params.ok)
            return;

        // setValueNotifyingHost takes normalised 0..1 values and tells the host about the change.
        // The name changes only after a successful parse.
        setParameter ("rate", params.rate);
        setParameter ("depth", params.depth);
        currentPresetName = entry.name;
    }

    void PresetBrowser::resetToDefaults()
    {
        // A parameter that can't be found is skipped. Clearing the name makes the header read "No
        // preset selected".
        for (const auto* id : { "rate", "depth" })
            if (auto* parameter = processorRef.parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

        currentPresetName.clear();
    }

    void PresetBrowser::setParameter (const char* parameterId, float normalisedValue)
    {
        if (auto* parameter = processorRef.parameters.getParameter (parameterId))
            parameter->setValueNotifyingHost (normalisedValue);
    }

    //==============================================================================================
    void PresetBrowser::confirmDelete (const PresetEntry& entry, juce::Component* anchor)
    {
        // Nothing is deleted without asking, and there is nowhere to ask without the editor.
        auto* parent = anchor != nullptr ? anchor->getParentComponent() : nullptr;

        if (parent == nullptr)
            return;

        // Not the framework's two-button box, which binds Escape to the second button: Cancel
        // takes Return and Escape, and only a click on Delete itself deletes.
        auto box = std::make_unique<PedalMessageBox> (juce::MessageBoxIconType::WarningIcon, "Delete Preset",
                                                      "Delete the user preset \"" + entry.name + "\"? This can't be undone.",
                                                      std::vector<PedalMessageBox::Button> {
                                                          { "Cancel", keepId, { juce::KeyPress (juce::KeyPress::returnKey),
                                                                                juce::KeyPress (juce::KeyPress::escapeKey) } },
                                                          { "Delete", deleteId, {} } });
        box->setComponentID ("deletePresetBox");

        // The answer works on its own copy of the entry.
        showMessageBox (*parent, std::move (box), [entry] (int result) { deleteIfConfirmed (result, entry); });
    }

    void PresetBrowser::showMessageBox (juce::Component& parent, std::unique_ptr<PedalMessageBox> box,
                                        std::function<void (int)> onResult)
    {
        // Assigning here destroys any box that is already up, and that box's callback then never
        // runs.
        messageBox = std::move (box);

        // Runs only while the box, and so this browser, still exists.
        messageBox->show (parent, [this, onResult = std::move (onResult)] (int result)
        {
            // messageBox.reset() destroys the box, which may hold this very lambda and its
            // captured handler, so the handler is copied to a local first.
            const auto handler = onResult;
            messageBox.reset();
            handler (result);
        });
    }

    void PresetBrowser::deleteIfConfirmed (int boxResult, const PresetEntry& entry)
    {
        // Only the Delete button's result deletes. Cancel, Return, Escape, or the box going away
        // for another reason (which gives 0) all leave the file. Existence is checked again
        // because time passes while the box is up.
        if (boxResult == deleteId && ! entry.isFactory && entry.file.existsAsFile())
            entry.file.deleteFile();
    }

    //==============================================================================================
    juce::Result PresetBrowser::savePreset (const juce::String& wantedName)
    {
        // The same cleaned name is used for the file name, the file's content and the header.
        const auto presetName = makePresetName (wantedName);

        // A folder that cannot be made shows up when the temporary file cannot be opened.
        userPresetFolder.createDirectory();

        const auto target = userPresetFolder.getChildFile (makePresetFileName (presetName));

        // A parameter that is missing is saved as 0.5. getValue is normalised, which matches what
        // applyPreset sets.
        float values[2] = { 0.5f, 0.5f };
        const char* ids[2] = { "rate", "depth" };

        for (int i = 0; i < 2; ++i)
            if (auto* parameter = processorRef.parameters.getParameter (ids[i]))
                values[i] = parameter->getValue();

        const auto outcome = writePresetFile (target, makePresetText (presetName, values[0], values[1]));

        // The Result goes back to the dialog's save callback, which shows the failure box when
        // saving fails.
        if (outcome.wasOk())
            currentPresetName = presetName;

        return outcome;
    }

    void PresetBrowser::showSaveFailure (const juce::String& wantedName, const juce::Result& outcome)
    {
        // Over the editor the name dialog lies on.
        auto* parent = nameDialog != nullptr ? nameDialog->getParentComponent() : nullptr;

        if (parent == nullptr)
            return;

        // Built from options with a single button, so OK returns 0 and takes Return and Escape.
        auto box = std::make_unique<PedalMessageBox> (juce::MessageBoxOptions()
                                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                          .withTitle ("Preset Not Saved")
                                                          .withMessage ("The preset \"" + makePresetName (wantedName)
                                                                        + "\" could not be saved in "
                                                                        + userPresetFolder.getFullPathName() + ".\n\n"
                                                                        + outcome.getErrorMessage())
                                                          .withButton ("OK"));
        box->setComponentID ("presetNotSavedBox");
        // Nothing follows the answer; the box is simply released.
        showMessageBox (*parent, std::move (box), [] (int) {});
    }

    //==============================================================================================
    void PresetBrowser::showSaveDialog (juce::Component* anchor)
    {
        // At most one name dialog is open at a time, and a null anchor leaves nowhere to show it.
        if (anchor == nullptr || nameDialog != nullptr)
            return;

        auto* parent = anchor->getParentComponent();

        if (parent == nullptr)
            return;

        // The dialog belongs to this browser, so its callbacks never outlive it.
        nameDialog = std::make_unique<NameDialog> (*parent, currentPresetName,
                                                   [this] (const juce::String& name)
                                                   {
                                                       const auto outcome = savePreset (name);

                                                       if (outcome.failed())
                                                           showSaveFailure (name, outcome);

                                                       // The dialog closes whether the save succeeded or
                                                       // failed. A failure box sits on the editor on its
                                                       // own, so it stays up after the dialog is gone.
                                                       postCloseDialog();
                                                   },
                                                   [this] { postCloseDialog(); });
    }

    void PresetBrowser::postCloseDialog()
    {
        // Never closed from inside its own button callback. By the time the call runs, the editor,
        // this browser and the dialog may all have been destroyed: the call then does nothing.
        juce::WeakReference<PresetBrowser> browser (this);
        // The SafePointer becomes null once the dialog component is deleted, for example when the
        // editor is destroyed first.
        juce::Component::SafePointer<NameDialog> dialog (nameDialog.get());

        juce::MessageManager::callAsync ([browser, dialog]
        {
            if (auto* target = browser.get())
                if (dialog != nullptr)
                    target->closeDialog();
        });
    }

    void PresetBrowser::closeDialog()
    {
        if (nameDialog == nullptr)
            return;

        // The dialog is hidden and detached from the editor before it is destroyed. The null
        // nameDialog that results lets showSaveDialog open a new one.
        nameDialog->setVisible (false);

        if (auto* parent = nameDialog->getParentComponent())
            parent->removeChildComponent (nameDialog.get());

        nameDialog.reset();
    }
}

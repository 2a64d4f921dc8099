/*
 * Tests the preset browser: listing factory and user presets, building the popup menu with its id
 * ranges, acting on a chosen id by loading, resetting or deleting, and the delete confirmation
 * box. Most tests reach the browser's internals through Access. They pass handleMenuResult a
 * snapshot from listBoth, so an id always means the entry the menu showed. The
 * PresetBrowserFixture supplies the processor, browser, pedal, presetsButton and the user folder.
 * Tests write preset files with writePreset and read the menu's first line through header(). The
 * last tests open the real popup menu on this test's own X server and pick items with the
 * keyboard.
 */
#include "PresetTestSupport.h"
#include "support/XvfbDisplay.h"

#include <sys/stat.h>

#include <vector>

using namespace vevodovaru;
using namespace vevodovaru::test;

// Real menus, boxes and windows: on an X server of this test's own.
namespace
{
    // Initialised with the namespace-scope globals, so the display is up before any test builds a
    // window. The value is never read; only the call matters.
    [[maybe_unused]] const bool presetBrowserTestDisplay = vevodovaru::test::XvfbDisplay::serve ("PresetBrowserTest");
}

namespace
{
    using Lines = std::vector<std::string>;

    // Counts the processor's parameter notifications to the host, in order.
    struct HostNotifications : juce::AudioProcessorListener
    {
        // Only the parameter index is kept, in arrival order, so a test can check that rate (0)
        // came before depth (1).
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
        // Structural changes are not counted. The override is still needed because the listener
        // declares this method pure virtual.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<int> indices;
    };

    // Gives these tests their own suite name while reusing the fixture unchanged.
    class PresetBrowserTest : public PresetBrowserFixture
    {
    };
}

//==================================================================================================
// Lists

TEST_F (PresetBrowserTest, FactoryListHoldsTheEmbeddedClassicChorus)
{
    // The factory preset comes from an embedded resource, so its entry has no file (a default
    // juce::File) and names the resource instead.
    const auto factory = Access::listFactoryPresets (*browser);
    ASSERT_EQ (factory.size(), 1u);
    EXPECT_EQ (factory[0].name, "Classic Chorus");
    EXPECT_TRUE (factory[0].isFactory);
    EXPECT_EQ (factory[0].file, juce::File());
    EXPECT_EQ (factory[0].resourceName, "classic_chorus_preset");
}

TEST_F (PresetBrowserTest, UserFolderIsSharedByEveryInstanceBelowTheApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Orn-Vesk").getChildFile ("Presets");
    EXPECT_EQ (Access::userPresetFolder (*browser), expected);
    // On Linux the application data directory is ~/.config, so the same folder can also be spelled
    // from HOME.
    EXPECT_EQ (expected, juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
                             .getChildFile (".config/Orn-Vesk/Presets"));

    // A second processor and browser resolve to the same folder, so the folder does not depend on
    // the instance.
    VevodoVaruProcessor other;
    PresetBrowser second (other);
    EXPECT_EQ (Access::userPresetFolder (second), expected);
}

TEST_F (PresetBrowserTest, UserListIsSortedNaturallyWithUpperCaseFirstAndFileNamesAsFallBack)
{
    writePreset ("p10.preset", presetText ("Preset 10", 0.1, 0.1));
    writePreset ("p2.preset", presetText ("Preset 2", 0.2, 0.2));
    writePreset ("lower.preset", presetText ("alpha", 0.3, 0.3));
    // This text has no "name" key, so the entry falls back to the file name without its extension:
    // "Zed".
    writePreset ("Zed.preset", "{\"params\": {}}");

    Lines names;
    for (const auto& entry : Access::listUserPresets (*browser))
    {
        names.push_back (entry.name.toStdString());
        EXPECT_FALSE (entry.isFactory);
        EXPECT_TRUE (entry.resourceName.isEmpty());
        EXPECT_TRUE (entry.file.existsAsFile());
    }

    // Digits compare as numbers, so 2 comes before 10, and upper case sorts before lower case, so
    // "Zed" precedes "alpha".
    EXPECT_EQ (names, (Lines { "Preset 2", "Preset 10", "Zed", "alpha" }));
}

TEST_F (PresetBrowserTest, UserListTakesOnlyReadablePresetFilesAtTheTopLevel)
{
    writePreset ("Kept.preset", presetText ("Kept", 0.5, 0.5));
    writePreset ("Same A.preset", presetText ("Twin", 0.1, 0.1));
    writePreset ("Same B.preset", presetText ("Twin", 0.9, 0.9));
    // An empty file is still listed, under its file name "Empty".
    writePreset ("Empty.preset", "");
    writePreset ("notes.txt", presetText ("Not a preset", 0.5, 0.5));
    writePreset ("Upper.PRESET", presetText ("Wrong case", 0.5, 0.5));
    writePreset ("Upper.preset.bak", presetText ("Backup", 0.5, 0.5));
    writeText (userFile ("Sub").getChildFile ("Deep.preset"), presetText ("Deep", 0.5, 0.5));
    userFile ("Folder.preset").createDirectory();
    // What a save interrupted between writing and moving leaves: a complete preset text.
    writePreset ("saving_0123456789abcdef0123456789abcdef.preset", presetText ("Interrupted", 0.4, 0.4));

    Lines names;
    std::vector<juce::File> files;
    for (const auto& entry : Access::listUserPresets (*browser))
    {
        names.push_back (entry.name.toStdString());
        files.push_back (entry.file);
    }

    // The framework's wildcard ignores case, as Windows does.
    EXPECT_EQ (names, (Lines { "Empty", "Interrupted", "Kept", "Twin", "Twin", "Wrong case" }));
    ASSERT_EQ (files.size(), 6u);
    // Index 3 and 4 are the two "Twin" entries; duplicates are kept, not merged.
    EXPECT_NE (files[3], files[4]); // two items of one name, each its own file
}

TEST_F (PresetBrowserTest, UnreadableUserFilesAreLeftOut)
{
    writePreset ("Readable.preset", presetText ("Readable", 0.5, 0.5));
    writePreset ("Locked.preset", presetText ("Locked", 0.5, 0.5));
    // Mode 0 takes away every permission, so reading the file should fail.
    ASSERT_EQ (chmod (userFile ("Locked.preset").getFullPathName().toRawUTF8(), 0), 0);

    Lines names;
    {
        // Drops the capabilities that let a privileged user read past file permissions, so the
        // lock also holds when the tests run as root.
        ScopedCapabilityDrop asPlainUser ({ CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH });

        // If the locked file can still be read, the test cannot show anything, so it is skipped
        // rather than failed.
        if (userFile ("Locked.preset").loadFileAsString().isNotEmpty())
            GTEST_SKIP() << "this user can read any file";

        for (const auto& entry : Access::listUserPresets (*browser))
            names.push_back (entry.name.toStdString());
    }

    // The locked file is left out entirely, not listed by file name as the empty file in the
    // previous test was.
    EXPECT_EQ (names, (Lines { "Readable" }));
}

TEST_F (PresetBrowserTest, MissingFolderOrAFileInItsPlaceGivesAnEmptyUserList)
{
    // Nothing has been written yet, so the folder is missing and the list is empty.
    EXPECT_TRUE (Access::listUserPresets (*browser).empty());

    // A plain file now sits where the folder should be; listing treats it as no folder.
    writeText (folder, "not a folder");
    EXPECT_TRUE (Access::listUserPresets (*browser).empty());
    // Removed so the plain file does not stay in the folder's place.
    folder.deleteFile();
}

//==================================================================================================
// Menu

namespace
{
    struct MenuCase
    {
        const char* label;
        bool withFactory;
        // Each pair is a file name and the "name" written inside that file.
        std::vector<std::pair<const char*, const char*>> userFiles; // file name, "name"
        Lines expected;
    };
}

TEST_F (PresetBrowserTest, MenuStructure)
{
    // Id ranges in the expected menus: 65535 is the disabled header, factory items start at 1000,
    // user items at 2000, Save is 3000, delete items start at 4000, the placeholders are 4093 and
    // 4094, and Default is 4500. The delete submenu appears only when user presets exist. "No
    // presets available yet" appears only when both lists are empty.
    const std::vector<MenuCase> cases = {
        { "factory, no user presets", true, {},
          { "65535 No preset selected (disabled)",
            "----",
            "Factory >",
            "  1000 Classic Chorus",
            "User >",
            "  4093 (no user presets yet -- Save Preset) (disabled)",
            "----",
            "4500 Default",
            "3000 Save Preset" } },
        { "factory and user presets", true, { { "b.preset", "Mine" }, { "a.preset", "Another" } },
          { "65535 No preset selected (disabled)",
            "----",
            "Factory >",
            "  1000 Classic Chorus",
            "User >",
            "  2000 Another",
            "  2001 Mine",
            "----",
            "4500 Default",
            "3000 Save Preset",
            "Delete User Preset... >",
            "  4000 Another",
            "  4001 Mine" } },
        { "no factory preset, no user presets", false, {},
          { "65535 No preset selected (disabled)",
            "----",
            "User >",
            "  4093 (no user presets yet -- Save Preset) (disabled)",
            "4094 No presets available yet (disabled)",
            "----",
            "4500 Default",
            "3000 Save Preset" } },
        { "no factory preset, a user preset", false, { { "x.preset", "Only" } },
          { "65535 No preset selected (disabled)",
            "----",
            "User >",
            "  2000 Only",
            "----",
            "4500 Default",
            "3000 Save Preset",
            "Delete User Preset... >",
            "  4000 Only" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts from an empty folder so files from the previous case do not leak in.
        folder.deleteRecursively();

        for (const auto& [fileName, name] : c.userFiles)
            writePreset (fileName, presetText (name, 0.5, 0.5));

        auto entries = Access::listBoth (*browser);
        // buildMenu works from the entries it is given, so clearing the factory list stands for a
        // build without the embedded preset.
        if (! c.withFactory)
            entries.factory.clear();

        // describeMenu shows each item as its id, text and "(disabled)". A submenu shows as "Name
        // >" with its items indented beneath it.
        EXPECT_EQ (describeMenu (Access::buildMenu (*browser, entries)), c.expected);
    }
}

TEST_F (PresetBrowserTest, SubmenusStopBeforeTheirIdsReachTheNextRange)
{
    Access::MenuEntries entries;
    // The entries exist only in memory; no files are written, since buildMenu reads only the
    // entries.
    for (int i = 0; i < 1200; ++i)
        entries.user.push_back ({ "P" + juce::String (i), false, userFile ("P" + juce::String (i) + ".preset"), {} });

    const auto lines = describeMenu (Access::buildMenu (*browser, entries));
    const auto line = [&lines] (const std::string& text)
    {
        // Gives the index of the first line equal to text, or lines.size() when it is absent.
        return std::find (lines.begin(), lines.end(), text) - lines.begin();
    };

    // User: P0 .. P999 as 2000 .. 2999; Delete: 4000 .. 4499, never 4500, which is Default.
    const auto user = line ("User >");
    EXPECT_EQ (lines[(size_t) user + 1], "  2000 P0");
    EXPECT_EQ (lines[(size_t) user + 1000], "  2999 P999");
    // Worked: 1200 user entries but only 1000 items (ids 2000..2999), so the next id, 3000, stays
    // Save.
    EXPECT_EQ (lines[(size_t) user + 1001], "----");

    const auto toDelete = line ("Delete User Preset... >");
    EXPECT_EQ (lines[(size_t) toDelete + 500], "  4499 P499");
    // The delete submenu is last and holds 500 items (4000..4499) under its heading, stopping
    // before Default at 4500.
    EXPECT_EQ (lines.size(), (size_t) toDelete + 501);
}

TEST_F (PresetBrowserTest, FactoryLoadAndDefaultSetTheSoundAndTheFirstLine)
{
    HostNotifications host;
    processor->addListener (&host);
    const auto shown = Access::listBoth (*browser);

    Access::handleMenuResult (*browser, 1000, &presetsButton, shown);
    EXPECT_EQ (header(), "65535 Preset: Classic Chorus (disabled)");
    EXPECT_FLOAT_EQ (plain (*processor, "rate"), 0.63f);
    EXPECT_FLOAT_EQ (plain (*processor, "depth"), 0.614f);
    // Depth reads the same in plain and normalised form, so its range runs from 0 to 1.
    EXPECT_EQ (normalised (*processor, "depth"), 0.614f);

    // Default clears the preset name as well as resetting the values.
    Access::handleMenuResult (*browser, 4500, &presetsButton, shown);
    EXPECT_EQ (header(), "65535 No preset selected (disabled)");
    EXPECT_FLOAT_EQ (plain (*processor, "rate"), 1.0f);
    EXPECT_FLOAT_EQ (plain (*processor, "depth"), 0.5f);

    processor->removeListener (&host);
    // Rate then depth, each told to the host, for the load and for Default.
    EXPECT_EQ (host.indices, (std::vector<int> { 0, 1, 0, 1 }));
}

TEST_F (PresetBrowserTest, UserPresetLoadsItsValuesAndName)
{
    // presetText takes normalised values. Normalised rate 0.0 gives plain 0.3, so the rate range
    // starts at 0.3.
    writePreset ("Slow.preset", presetText ("Slow and deep", 0.0, 1.0));
    const auto shown = Access::listBoth (*browser);

    Access::handleMenuResult (*browser, 2000, &presetsButton, shown);
    EXPECT_EQ (header(), "65535 Preset: Slow and deep (disabled)");
    EXPECT_FLOAT_EQ (plain (*processor, "rate"), 0.3f);
    EXPECT_FLOAT_EQ (plain (*processor, "depth"), 1.0f);
}

TEST_F (PresetBrowserTest, UnusablePresetIsListedByFileNameAndChangesNothing)
{
    // The text stops mid-object, so it does not parse; the second file has a string where rate
    // needs a number.
    writePreset ("Broken.preset", "{ \"name\": \"Broken\", \"params\": ");
    writePreset ("Texty.preset", "{\"name\": \"Texty\", \"params\": {\"rate\": \"fast\", \"depth\": 0.2}}");
    // Loading the factory preset first means "nothing changed" can be told apart from the default
    // state.
    Access::handleMenuResult (*browser, 1000, &presetsButton, Access::listBoth (*browser));

    const auto shown = Access::listBoth (*browser);
    ASSERT_EQ (shown.user.size(), 2u);
    // The unparsable file is listed under its file name.
    EXPECT_EQ (shown.user[0].name, "Broken");

    HostNotifications host;
    processor->addListener (&host);
    Access::handleMenuResult (*browser, 2000, &presetsButton, shown);
    Access::handleMenuResult (*browser, 2001, &presetsButton, shown);
    processor->removeListener (&host);

    // Texty's valid depth of 0.2 is not applied either: a preset with any unusable value changes
    // nothing at all.
    EXPECT_TRUE (host.indices.empty());
    EXPECT_EQ (header(), "65535 Preset: Classic Chorus (disabled)");
    EXPECT_FLOAT_EQ (plain (*processor, "rate"), 0.63f);
}

TEST_F (PresetBrowserTest, ResultsWithoutAnEntryDoNothing)
{
    writePreset ("One.preset", presetText ("One", 0.9, 0.9));
    const auto shown = Access::listBoth (*browser);

    HostNotifications host;
    processor->addListener (&host);
    // Covers a dismissed menu (0), the disabled header, ids just past each filled range, the
    // placeholders, the gaps between ranges, and negative ids.
    for (const int result : { 0, 65535, 1001, 1999, 2001, 2999, 4093, 4094, 4001, 4999, 5000, -1, 999 })
        Access::handleMenuResult (*browser, result, &presetsButton, shown);
    processor->removeListener (&host);

    EXPECT_TRUE (host.indices.empty());
    EXPECT_EQ (Access::currentPresetName (*browser), "");
    // No result in the list opens a confirmation box, and the one user file survives.
    EXPECT_EQ (currentMessageBox(), nullptr);
    EXPECT_TRUE (userFile ("One.preset").existsAsFile());
}

TEST_F (PresetBrowserTest, ChoiceIsTheEntryTheMenuShowedWhateverTheFolderDidMeanwhile)
{
    writePreset ("A.preset", presetText ("A", 0.1, 0.1));
    writePreset ("B.preset", presetText ("B", 0.2, 0.2));
    writePreset ("C.preset", presetText ("C", 0.3, 0.3));
    const auto shown = Access::listBoth (*browser); // the menu is open

    // Another instance deletes B and saves a preset that sorts first.
    userFile ("B.preset").deleteFile();
    writePreset ("0.preset", presetText ("0 First", 0.9, 0.9));

    // The menu showed A, B, C, so 2002 is C. The folder now lists "0 First", A, C.
    Access::handleMenuResult (*browser, 2002, &presetsButton, shown);
    EXPECT_EQ (Access::currentPresetName (*browser), "C");
    EXPECT_FLOAT_EQ (normalised (*processor, "depth"), 0.3f);

    // B is gone: choosing it, to load or to delete, does nothing.
    Access::handleMenuResult (*browser, 2001, &presetsButton, shown);
    EXPECT_EQ (Access::currentPresetName (*browser), "C");
    Access::handleMenuResult (*browser, 4001, &presetsButton, shown);
    EXPECT_EQ (currentMessageBox(), nullptr);

    // A is still asked about as A, not as the preset now first in the folder.
    Access::handleMenuResult (*browser, 4000, &presetsButton, shown);
    auto* box = currentMessageBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getMessage(), "Delete the user preset \"A\"? This can't be undone.");

    auto* deleteButton = box->findButton ("Delete");
    ASSERT_NE (deleteButton, nullptr);
    click (*deleteButton);
    // Lets the box deliver its answer before the folder is checked.
    runMessageLoop();

    EXPECT_EQ (fileNames (folder), (Lines { "0.preset", "C.preset" }));
}

//==================================================================================================
// Deleting

TEST_F (PresetBrowserTest, OnlyAnExplicitDeleteOfAUserPresetDeletesIt)
{
    writePreset ("Doomed.preset", presetText ("Doomed", 0.5, 0.5));
    const PresetEntry user { "Doomed", false, userFile ("Doomed.preset"), {} };
    // A factory entry never deletes, even one pointing at a file.
    const PresetEntry factory { "Classic Chorus", true, userFile ("Doomed.preset"), "classic_chorus_preset" };

    // Neither the keep answer nor an unknown answer (-1) deletes, and a factory entry is refused
    // even when it carries a file.
    Access::deleteIfConfirmed (Access::keepId, user);
    Access::deleteIfConfirmed (-1, user);
    Access::deleteIfConfirmed (Access::deleteId, factory);
    EXPECT_TRUE (user.file.existsAsFile());

    Access::deleteIfConfirmed (Access::deleteId, user);
    EXPECT_FALSE (user.file.existsAsFile());
}

TEST_F (PresetBrowserTest, DeleteBoxAsksWithItsTextsAndKeepsTheFileForCancelReturnAndEscape)
{
    // The name holds escaped quotes; the message shows them unescaped inside its own quotes.
    writePreset ("Mine.preset", R"({"name": "My \"Best\" Sound", "params": {}})");
    writePreset ("Other.preset", presetText ("Other", 0.5, 0.5));
    // Loading the factory preset sets the first line that is checked after the delete.
    Access::handleMenuResult (*browser, 1000, &presetsButton, Access::listBoth (*browser));
    const auto shown = Access::listBoth (*browser);
    ASSERT_EQ (shown.user[0].name, "My \"Best\" Sound");

    // Asks about the first user entry, lets the box appear, and returns it, or nullptr if no box
    // opened.
    const auto ask = [&]
    {
        Access::handleMenuResult (*browser, 4000, &presetsButton, shown);
        runMessageLoop();
        return currentMessageBox();
    };

    auto* box = ask();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Delete Preset");
    EXPECT_EQ (box->getMessage(), "Delete the user preset \"My \"Best\" Sound\"? This can't be undone.");
    EXPECT_EQ (box->getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxButtonTexts (*box), (Lines { "Cancel", "Delete" }));

    // Inside the pedal window, over all of it.
    EXPECT_EQ (box->getParentComponent(), &pedal);
    EXPECT_FALSE (box->isOnDesktop());
    // The box is a child of the pedal and covers its whole area rather than opening as a desktop
    // window.
    EXPECT_EQ (box->getBounds(), pedal.getLocalBounds());
    writeSnapshot (pedal, "preset_delete_box");

    click (*box->findButton ("Cancel"));
    runMessageLoop();
    EXPECT_EQ (currentMessageBox(), nullptr);
    EXPECT_TRUE (userFile ("Mine.preset").existsAsFile());

    // Neither Return nor Escape confirms; each closes the box and keeps the file.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        box = ask();
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (key)));
        runMessageLoop();
        EXPECT_EQ (currentMessageBox(), nullptr);
        // Streaming the key names the failing case in the output.
        EXPECT_TRUE (userFile ("Mine.preset").existsAsFile()) << key;
    }

    // Closed by anything else (the host closing, the window's close button).
    ASSERT_NE (ask(), nullptr);
    // Closes the box without an answer, which must also keep the file.
    dismissEverything();
    EXPECT_TRUE (userFile ("Mine.preset").existsAsFile());

    box = ask();
    ASSERT_NE (box, nullptr);
    click (*box->findButton ("Delete"));
    runMessageLoop();
    EXPECT_FALSE (userFile ("Mine.preset").existsAsFile());
    EXPECT_TRUE (userFile ("Other.preset").existsAsFile());

    // The next menu no longer lists it; the first line still names the last load.
    EXPECT_EQ (describeMenu (Access::buildMenu (*browser, Access::listBoth (*browser)))[5], "  2000 Other");
    EXPECT_EQ (header(), "65535 Preset: Classic Chorus (disabled)");
}

TEST_F (PresetBrowserTest, DeletingThePresetInTheFirstLineKeepsTheLine)
{
    writePreset ("Gone.preset", presetText ("Gone", 0.2, 0.2));
    const auto shown = Access::listBoth (*browser);
    Access::handleMenuResult (*browser, 2000, &presetsButton, shown);
    Access::handleMenuResult (*browser, 4000, &presetsButton, shown);

    auto* box = currentMessageBox();
    ASSERT_NE (box, nullptr);
    click (*box->findButton ("Delete"));
    runMessageLoop();

    EXPECT_FALSE (userFile ("Gone.preset").exists());
    // Deleting the loaded preset's file leaves the first line naming it.
    EXPECT_EQ (header(), "65535 Preset: Gone (disabled)");
}

//==================================================================================================
// The real menu

namespace
{
    // The editor stand-in: a window on the screen with a PRESETS button at the editor's place.
    struct AnchorWindow
    {
        AnchorWindow()
        {
            window.setSize (360, 649);
            button.setBounds (125, 8, 110, 26);
            window.addAndMakeVisible (button);
            // The menu closes itself at once when no window of the process has the focus.
            focused = showWithFocus (window);
        }

        juce::Component window;
        juce::TextButton button { "PRESETS" };
        bool focused = false;
    };

    // The open popup menu is the modal component that is not a PedalMessageBox. Returns nullptr
    // when no menu is open.
    juce::Component* openMenuWindow()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (dynamic_cast<PedalMessageBox*> (modal->getModalComponent (i)) == nullptr)
                return modal->getModalComponent (i);
        return nullptr;
    }
}

TEST_F (PresetBrowserTest, ShowMenuOpensTheMenuAtTheAnchorAndADismissalChangesNothing)
{
    writePreset ("Mine.preset", presetText ("Mine", 0.9, 0.9));
    AnchorWindow editor;
    HostNotifications host;
    processor->addListener (&host);

    ASSERT_TRUE (editor.focused);
    browser->showMenu (&editor.button);

    // The menu opens at once; checked before the message loop runs, which could close it when
    // another process on the display takes the focus.
    auto* menuWindow = openMenuWindow();
    ASSERT_NE (menuWindow, nullptr);
    EXPECT_TRUE (menuWindow->isShowing());
    // The menu opens at or below the top of the PRESETS button.
    EXPECT_GE (menuWindow->getScreenY(), editor.button.getScreenY());
    writeSnapshot (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "preset_menu");

    juce::PopupMenu::dismissAllActiveMenus();
    // Gives the dismissal's result time to reach the browser before the checks.
    runMessageLoop (100);
    processor->removeListener (&host);

    EXPECT_EQ (openMenuWindow(), nullptr);
    EXPECT_TRUE (host.indices.empty());
    // A dismissal neither loads a preset nor clears or sets the name.
    EXPECT_EQ (Access::currentPresetName (*browser), "");
}

namespace
{
    // Picks the n-th selectable item of the open menu with the keyboard, as a user can.
    void chooseWithKeys (juce::Component& menuWindow, int downPresses)
    {
        // Each press moves to the next selectable item; the disabled header and the separators are
        // passed over.
        for (int i = 0; i < downPresses; ++i)
            menuWindow.keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        menuWindow.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop (100);
    }
}

TEST_F (PresetBrowserTest, ChoiceInTheRealMenuReachesTheBrowser)
{
    // Rate at 0.9 and a set name make it visible that Default ran, since it restores rate 1.0 and
    // clears the name.
    setNormalised (*processor, "rate", 0.9f);
    Access::currentPresetName (*browser) = "Something";
    AnchorWindow editor;

    ASSERT_TRUE (editor.focused);
    browser->showMenu (&editor.button);
    auto* menuWindow = openMenuWindow();
    ASSERT_NE (menuWindow, nullptr);

    // Three presses from nothing highlighted: Factory, then User, then Default, which Return
    // chooses.
    chooseWithKeys (*menuWindow, 3); // Factory, User, Default
    EXPECT_EQ (openMenuWindow(), nullptr);
    EXPECT_FLOAT_EQ (plain (*processor, "rate"), 1.0f);
    EXPECT_EQ (Access::currentPresetName (*browser), "");
}

TEST_F (PresetBrowserTest, ChoiceArrivingAfterTheBrowserIsGoneIsDropped)
{
    setNormalised (*processor, "rate", 0.9f);
    const auto before = plain (*processor, "rate");
    AnchorWindow editor;

    ASSERT_TRUE (editor.focused);
    browser->showMenu (&editor.button);
    auto* menuWindow = openMenuWindow();
    ASSERT_NE (menuWindow, nullptr);

    // The browser is destroyed while its menu is still open, so the choice below arrives with no
    // browser to reach.
    browser.reset();
    chooseWithKeys (*menuWindow, 3); // Default
    EXPECT_EQ (openMenuWindow(), nullptr);
    // The Default choice is dropped, so the rate keeps the value set before the menu opened.
    EXPECT_EQ (plain (*processor, "rate"), before);
}

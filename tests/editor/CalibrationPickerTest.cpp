/*
 * Tests the settings panel's calibration picker: how an entry's label is built, what handling each
 * menu id does to the parameters, the saved calibration file, the controls and the result box, how
 * the menu is built from the processor's calibration table, and the real popup opened by the
 * button. Most tests call Access::handleCalibrationChoice with an id and then check the result
 * directly, so no menu has to be driven. The ids used throughout are 1000 plus an interface's
 * index, 2000 plus a preamp's index, 10 and 11 for the two "Not listed" items, and 4095 for
 * Cancel. dismissPopups closes each result box before the next choice.
 */
#include "SettingsPanelTestSupport.h"
#include "support/XvfbDisplay.h"

#include <set>
#include <vector>

// Real menus, boxes and windows: on an X server of this test's own.
namespace
{
    // The value is kept only so that the call runs during static initialisation, which is before
    // any test of this file starts.
    [[maybe_unused]] const bool calibrationPickerTestDisplay = vevodovaru::test::XvfbDisplay::serve ("CalibrationPickerTest");
}

namespace vevodovaru::test::settingspanel
{
    namespace
    {
        using CalibrationPickerTest = SettingsPanelFixture;

        // fromUTF8 reads the non-ASCII bytes as UTF-8, so the string compares equal to the text of
        // each category's last item.
        const juce::String emDashNotListed = juce::String::fromUTF8 ("Not listed \xe2\x80\x94 use average");

        // The items of one menu level, in order; valid while the menu lives.
        std::vector<const juce::PopupMenu::Item*> itemsOf (const juce::PopupMenu& menu)
        {
            // The pointers refer into the menu's own items, so they must not outlive the menu.
            std::vector<const juce::PopupMenu::Item*> items;

            // The iterator is not recursive here, so only this level's items are collected and
            // submenus stay unopened.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                items.push_back (&it.getItem());

            return items;
        }

        // Returns the first item whose text matches exactly, or nullptr; several callers
        // dereference the result without checking it.
        const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
        {
            for (auto* item : itemsOf (menu))
                if (item->text == text)
                    return item;

            return nullptr;
        }

        juce::StringArray textsOf (const juce::PopupMenu& menu)
        {
            juce::StringArray texts;

            for (auto* item : itemsOf (menu))
                texts.add (item->isSeparator ? juce::String ("---") : item->text);

            return texts;
        }

        std::vector<int> idsOf (const juce::PopupMenu& menu)
        {
            std::vector<int> ids;

            for (auto* item : itemsOf (menu))
                ids.push_back (item->itemID);

            return ids;
        }

        // Takes the last desktop component, which is the most recently added window (for example
        // the newest submenu), or nullptr when there is none.
        juce::Component* topDesktopWindow()
        {
            auto& desktop = juce::Desktop::getInstance();
            return desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
        }

        void pressKey (juce::Component* window, int keyCode)
        {
            // A fatal assertion in a helper returns only from the helper; the calling test goes on
            // running.
            ASSERT_NE (window, nullptr);
            // Calls keyPressed on the window directly, so the key reaches it whatever has keyboard
            // focus.
            window->keyPressed (juce::KeyPress (keyCode));
        }
    }

    TEST (CalibrationEntryLabelTest, BrandModelAndGenerationInBrackets)
    {
        struct Case { const char* brand; const char* model; const char* generation; const char* expected; };

        // The generation is shown in brackets only when it is non-empty; "all" is bracketed like
        // any other generation.
        for (const auto& c : { Case { "Focusrite", "Scarlett 2i2", "3rd Gen", "Focusrite Scarlett 2i2 (3rd Gen)" },
                               Case { "API", "512c", "", "API 512c" },
                               Case { "Steinberg", "UR22C", "all", "Steinberg UR22C (all)" } })
        {
            CalibrationEntry entry;
            entry.brand = c.brand;
            entry.model = c.model;
            entry.generation = c.generation;
            EXPECT_EQ (calibrationEntryLabel (entry), c.expected);
        }
    }

    TEST_F (CalibrationPickerTest, WorkedChoicesFromTheShippedTable)
    {
        struct Row
        {
            int id;
            float parameterLevel;
            // Passed straight to calibrationResultMessage; 11.218 checks that the message rounds
            // to one decimal ("11.2 dBu"), while the parameter itself is expected at 11.2.
            double reportedLevel;
            LevelOrigin origin;
            const char* device;
            const char* label;
            const char* message;
        };

        // The rows cover the published, mic-estimate and typical-average origins, both "Not
        // listed" ids, and preamp ids at 2000 and above.
        const Row rows[] {
            { 1000, 12.5f, 12.5, LevelOrigin::published, "Focusrite Scarlett 2i2 (3rd Gen)",
              "Focusrite Scarlett 2i2 (3rd Gen): 12.5 dBu", "Calibration set to 12.5 dBu." },
            { 1016, -4.0f, -4.0, LevelOrigin::micEstimate, "Behringer UMC22 / UMC-series (all)",
              "Behringer UMC22 / UMC-series (all): -4.0 dBu (estimated from mic input)",
              "Calibration set to -4.0 dBu (estimated from mic input).\nThis device doesn't publish an instrument input spec." },
            { 1015, 11.2f, 11.218, LevelOrigin::published, "Steinberg UR22C (all)",
              "Steinberg UR22C (all): 11.2 dBu", "Calibration set to 11.2 dBu." },
            { 10, 13.0f, 13.0, LevelOrigin::typicalAverage, "Not listed",
              "Not listed: 13.0 dBu (typical average)",
              "Calibration set to 13.0 dBu (typical average).\nNo data found for this model." },
            { 11, 23.2f, 23.2, LevelOrigin::typicalAverage, "Not listed",
              "Not listed: 23.2 dBu (typical average)",
              "Calibration set to 23.2 dBu (typical average).\nNo data found for this model." },
            { 2000, 14.0f, 14.0, LevelOrigin::published, "API 512c", "API 512c: 14.0 dBu", "Calibration set to 14.0 dBu." },
            { 2022, 40.0f, 40.0, LevelOrigin::published, "Manley VoxBox", "Manley VoxBox: 40.0 dBu", "Calibration set to 40.0 dBu." },
            { 2033, -15.0f, -15.0, LevelOrigin::published, "Trident Audio 80B (500 series)",
              "Trident Audio 80B (500 series): -15.0 dBu", "Calibration set to -15.0 dBu." },
        };

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.id);
            // Resets the source, the level and the saved file, then ticks the panel so its
            // controls show the reset; without this, a row could pass on state left over from the
            // row before.
            setPlain ("calibrationSource", 0.0f);
            setPlain ("calibrationLevel", 0.0f);
            calibrationFile().deleteFile();
            Access::tick (*panel);

            Access::handleCalibrationChoice (*panel, row.id);

            // A float parameter, so the comparison allows a small tolerance rather than requiring
            // exact equality.
            EXPECT_NEAR (plainValue ("calibrationLevel"), row.parameterLevel, 1e-4f);
            // Every valid choice sets the source to 1, which the checks below expect as the DI
            // button on, the line button off and the level slider enabled.
            EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 1.0f);
            EXPECT_EQ (deviceName(), row.device);
            EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), row.label);
            EXPECT_EQ (Access::calibrationResultMessage (row.reportedLevel, row.origin), row.message);

            // Saved, and the controls brought up to date without waiting for the timer.
            const auto saved = readCalibrationFile();
            ASSERT_TRUE (saved.isObject());
            EXPECT_EQ ((int) saved["source"], 1);
            EXPECT_NEAR ((double) saved["level"], row.parameterLevel, 1e-5);
            EXPECT_EQ (saved["device"].toString(), row.device);
            EXPECT_TRUE (Access::diButton (*panel).getToggleState());
            EXPECT_FALSE (Access::lineButton (*panel).getToggleState());
            EXPECT_TRUE (Access::levelSlider (*panel).isEnabled());

            // Each choice raises a box named "Calibration"; dismissPopups closes it so the next
            // row starts with no box up.
            auto* box = topMessageBox();
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->getName(), "Calibration");
            dismissPopups();
        }
    }

    TEST_F (CalibrationPickerTest, ResultBoxComesUpWithOneOkButton)
    {
        // Precondition: no modal component is up, so the box found below must come from this
        // choice.
        ASSERT_EQ (numModalComponents(), 0);
        Access::handleCalibrationChoice (*panel, 1016);

        auto* box = topMessageBox();
        ASSERT_NE (box, nullptr);
        // The box is not on the desktop, so it has no window of its own.
        EXPECT_FALSE (box->isOnDesktop());
        EXPECT_EQ (box->getName(), "Calibration");
        EXPECT_EQ (box->getIconType(), juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (box->getButtonTexts(), juce::StringArray ("OK"));

        // Escape and Return both close it.
        for (const auto key : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
        {
            // The first key closes the box, so the second pass makes the same choice again to
            // bring a new box up.
            if (topMessageBox() == nullptr)
                Access::handleCalibrationChoice (*panel, 1016);

            ASSERT_NE (topMessageBox(), nullptr);
            // keyPressed returns true only when the box handles the key itself.
            EXPECT_TRUE (topMessageBox()->keyPressed (juce::KeyPress (key)));
            // The box closes through the message loop, so the loop has to run before the modal
            // count is checked.
            runMessageLoop();
            EXPECT_EQ (numModalComponents(), 0);
        }

        dismissPopups();
        EXPECT_EQ (numModalComponents(), 0);
        // The label keeps its text after the box has gone.
        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(),
                   "Behringer UMC22 / UMC-series (all): -4.0 dBu (estimated from mic input)");
    }

    TEST_F (CalibrationPickerTest, EntryWithoutLevelsTakesItsCategoryAverage)
    {
        auto& table = processor->calibrationTable;
        // With both the instrument and the mic level cleared, neither the published path nor the
        // mic-estimate path (which id 1016 takes) can apply, so the choice falls back to
        // interfaceDefaultDbu.
        table.interfaces[0].hasInstrumentLevel = false;
        table.interfaces[0].hasMicLevel = false;
        table.interfaceDefaultDbu = 15.5;
        table.preamps[1].hasInstrumentLevel = false;
        table.preampDefaultDbu = 21.0;

        // Id 1000 is interface index 0, so it now gets 15.5 and "(typical average)" in place of
        // its published 12.5.
        Access::handleCalibrationChoice (*panel, 1000);
        EXPECT_NEAR (plainValue ("calibrationLevel"), 15.5f, 1e-4f);
        EXPECT_EQ (deviceName(), "Focusrite Scarlett 2i2 (3rd Gen)");
        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), "Focusrite Scarlett 2i2 (3rd Gen): 15.5 dBu (typical average)");
        dismissPopups();

        // Id 2001 is preamp index 1 (API 512v), whose level comes from preampDefaultDbu, here
        // 21.0.
        Access::handleCalibrationChoice (*panel, 2001);
        EXPECT_NEAR (plainValue ("calibrationLevel"), 21.0f, 1e-4f);
        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), "API 512v: 21.0 dBu (typical average)");
        dismissPopups();

        // The "Not listed" items follow the table's defaults too.
        Access::handleCalibrationChoice (*panel, 10);
        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), "Not listed: 15.5 dBu (typical average)");
    }

    TEST_F (CalibrationPickerTest, CancelDismissalAndUnknownIdsChangeNothing)
    {
        // The name is set before the panel is made, so the label starts from "Previous Device" and
        // any change to it would show.
        setDeviceName ("Previous Device");
        makePanel();
        const auto labelBefore = Access::lastCalibratedLabel (*panel).getText();

        // 1054 and 2039 lie one past the ends of the shipped lists.
        for (int id : { 0, 4095, 12, 9, 999, 1054, 1999, 2039, 2999, 3000, -1, -1000 })
        {
            SCOPED_TRACE (id);
            Access::handleCalibrationChoice (*panel, id);

            // 12.2 is the level before the loop, since the first pass already expects it; no id
            // may change it.
            EXPECT_NEAR (plainValue ("calibrationLevel"), 12.2f, 1e-4f);
            EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 0.0f);
            EXPECT_EQ (deviceName(), "Previous Device");
            EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), labelBefore);
            EXPECT_TRUE (Access::lineButton (*panel).getToggleState());
            // Ignored ids write no file and raise no box.
            EXPECT_FALSE (calibrationFile().exists());
            EXPECT_EQ (numModalComponents(), 0);
        }
    }

    TEST_F (CalibrationPickerTest, MenuHoldsBothCategoriesThenCancel)
    {
        const auto root = Access::buildCalibrationMenu (*panel);
        EXPECT_EQ (textsOf (root), juce::StringArray ("Audio Interface", "Microphone Preamp", "---", "Cancel"));

        const auto rootItems = itemsOf (root);
        // Cancel is the fourth root item, after the separator, and it has id 4095.
        EXPECT_EQ (rootItems[3]->itemID, 4095);
        EXPECT_TRUE (rootItems[3]->isEnabled);

        // The entries member binds by reference to the table's vectors, so it is valid only while
        // the processor lives.
        struct Category { const char* name; const std::vector<CalibrationEntry>& entries; int notListedId; };
        const auto& table = processor->calibrationTable;

        for (const auto& category : { Category { "Audio Interface", table.interfaces, 10 },
                                      Category { "Microphone Preamp", table.preamps, 11 } })
        {
            SCOPED_TRACE (category.name);
            auto* categoryItem = findItem (root, category.name);
            ASSERT_NE (categoryItem, nullptr);
            ASSERT_NE (categoryItem->subMenu, nullptr);
            EXPECT_TRUE (categoryItem->isEnabled);

            const auto items = itemsOf (*categoryItem->subMenu);
            // A brand, the separator and the "Not listed" item are the least that a category
            // submenu can hold.
            ASSERT_GE (items.size(), 3u);
            EXPECT_TRUE (items[items.size() - 2]->isSeparator);
            EXPECT_EQ (items.back()->text, emDashNotListed);
            EXPECT_EQ (items.back()->itemID, category.notListedId);
            EXPECT_TRUE (items.back()->isEnabled);

            // Every entry once, under its brand, its id naming its index; labels ascending.
            std::set<int> seen;
            juce::String previousBrand;

            // Stopping two short of the end skips the separator and the "Not listed" item, leaving
            // only brand submenus.
            for (size_t b = 0; b + 2 < items.size(); ++b)
            {
                const auto& brandItem = *items[b];
                ASSERT_NE (brandItem.subMenu, nullptr) << brandItem.text;
                EXPECT_TRUE (brandItem.isEnabled);
                // compare is case-sensitive, and requiring strictly less also rules out a brand
                // appearing twice.
                EXPECT_LT (previousBrand.compare (brandItem.text), 0) << brandItem.text;
                previousBrand = brandItem.text;

                juce::String previousLabel;

                for (auto* leaf : itemsOf (*brandItem.subMenu))
                {
                    EXPECT_EQ (leaf->subMenu, nullptr);
                    EXPECT_TRUE (leaf->isEnabled);
                    EXPECT_FALSE (leaf->isTicked);
                    // Less-or-equal allows equal labels, such as Zoom's two "UAC-2 (all)" items.
                    EXPECT_LE (previousLabel.compare (leaf->text), 0) << leaf->text;
                    previousLabel = leaf->text;

                    const int category1000 = category.notListedId == 10 ? 1000 : 2000;
                    // For example, id 1016 in the interface category gives index 16.
                    const int index = leaf->itemID - category1000;
                    ASSERT_GE (index, 0);
                    ASSERT_LT (index, (int) category.entries.size());
                    // insert reports false for an index already seen, so an entry listed twice
                    // fails here.
                    EXPECT_TRUE (seen.insert (index).second) << leaf->itemID;

                    const auto& entry = category.entries[(size_t) index];
                    EXPECT_EQ (entry.brand, brandItem.text);
                    // The leaf text is the entry's full label without its brand and the space that
                    // follows it.
                    EXPECT_EQ (brandItem.text + " " + leaf->text, calibrationEntryLabel (entry));
                }
            }

            // Combined with the uniqueness check above, an equal count means every entry is listed
            // exactly once.
            EXPECT_EQ (seen.size(), category.entries.size());
        }
    }

    TEST_F (CalibrationPickerTest, BrandsAndItemsInTheFrameworksCaseSensitiveOrder)
    {
        const auto root = Access::buildCalibrationMenu (*panel);
        const auto& interfaces = *findItem (root, "Audio Interface")->subMenu;
        const auto& preamps = *findItem (root, "Microphone Preamp")->subMenu;

        auto brands = textsOf (interfaces);
        // Drops the separator and the "Not listed" item, leaving only the brands.
        brands.removeRange (brands.size() - 2, 2);
        EXPECT_EQ (brands, juce::StringArray ({ "Apogee", "Arturia", "Audient", "Behringer", "Focusrite", "IK Multimedia",
                                                "MOTU", "Native Instruments", "PreSonus", "RME", "Solid State Logic",
                                                "Steinberg", "Universal Audio", "Yamaha", "Zoom" }));

        const auto& ik = *findItem (interfaces, "IK Multimedia")->subMenu;
        // Case-sensitive order puts "AXE" before "Axe" because 'X' sorts before 'x'.
        EXPECT_LT (textsOf (ik).indexOf ("AXE I/O One (all)"), textsOf (ik).indexOf ("Axe I/O (all)"));

        // The order is character by character: ' ' sorts before '1', and "iD22" before "iD4"
        // because '2' sorts before '4'.
        EXPECT_EQ (textsOf (*findItem (interfaces, "Audient")->subMenu),
                   juce::StringArray ("iD (series) (all)", "iD14 / iD14 MKII (all)", "iD22 / iD44 (all)", "iD4 (all)"));

        const auto& zoom = *findItem (interfaces, "Zoom")->subMenu;
        EXPECT_EQ (textsOf (zoom), juce::StringArray ("AMS-22 (all)", "U-22 (all)", "UAC-2 (all)", "UAC-2 (all)"));
        // The ids show that items follow their labels rather than their table order; the two equal
        // labels appear in index order, 1014 before 1020.
        EXPECT_EQ (idsOf (zoom), (std::vector<int> { 1040, 1019, 1014, 1020 }));

        const auto preampBrands = textsOf (preamps);
        // The substring is kept (true), so this checks the first four brands: 'P' sorts before
        // 'R', which sorts before 'p'.
        EXPECT_EQ (preampBrands.joinIntoString ("|").upToFirstOccurrenceOf ("|BAE|", true, false), "API|ART|Aphex|BAE|");
        // 'A' sorts before 'a', so "DAV" comes ahead of "Daking".
        EXPECT_LT (preampBrands.indexOf ("DAV Electronics"), preampBrands.indexOf ("Daking Audio"));

        EXPECT_EQ (textsOf (*findItem (preamps, "API")->subMenu),
                   juce::StringArray ({ "312", "3122V", "3124V / 3124MV / 3124+", "512c", "512v",
                                        "A2D (dual 312 w/ digital out)", "The BOX (console channel preamp)" }));
        EXPECT_EQ (idsOf (*findItem (preamps, "Manley")->subMenu), std::vector<int> { 2022 });
    }

    TEST_F (CalibrationPickerTest, APreampOnlyTableHasNoInterfaceMenu)
    {
        processor->calibrationTable.interfaces.clear();

        const auto root = Access::buildCalibrationMenu (*panel);
        // With no interfaces, the root loses the whole "Audio Interface" entry rather than keeping
        // an empty submenu.
        EXPECT_EQ (textsOf (root), juce::StringArray ("Microphone Preamp", "---", "Cancel"));
        EXPECT_EQ (itemsOf (*findItem (root, "Microphone Preamp")->subMenu).back()->itemID, 11);

        // Preamp ids keep their category: 2000 is still API 512c.
        Access::handleCalibrationChoice (*panel, 2000);
        EXPECT_EQ (deviceName(), "API 512c");
        dismissPopups();

        // With no interfaces, interface ids name nothing.
        setDeviceName ({});
        Access::handleCalibrationChoice (*panel, 1000);
        EXPECT_EQ (deviceName(), "");
        // An id that names nothing raises no box.
        EXPECT_EQ (numModalComponents(), 0);
    }

    TEST_F (CalibrationPickerTest, EntriesBeyondTheIdRangeStayOutOfTheMenu)
    {
        // Entry 1000 of the interfaces would get id 2000, which names the first preamp.
        auto& interfaces = processor->calibrationTable.interfaces;
        const auto first = interfaces.front();
        // 1001 copies of the first entry: indexes 0 to 999 map to ids 1000 to 1999, and index 1000
        // has no free id.
        interfaces.assign (1001, first);
        // Only the last entry carries this brand, so the brand can appear in the menu only if that
        // entry is listed.
        interfaces.back().brand = "Zzz Last";

        const auto root = Access::buildCalibrationMenu (*panel);
        int count = 0;

        // The true argument makes the iterator recursive, so the leaves inside every brand submenu
        // are visited.
        for (juce::PopupMenu::MenuItemIterator it (*findItem (root, "Audio Interface")->subMenu, true); it.next();)
        {
            const auto& item = it.getItem();

            // Counts leaf items only, leaving out submenus, separators and the "Not listed" item
            // with id 10.
            if (item.subMenu == nullptr && ! item.isSeparator && item.itemID != 10)
            {
                ++count;
                EXPECT_LT (item.itemID, 2000);
            }
        }

        // Exactly the 1000 entries that have an id below 2000 are listed.
        EXPECT_EQ (count, 1000);
        EXPECT_EQ (findItem (*findItem (root, "Audio Interface")->subMenu, "Zzz Last"), nullptr);
    }

    TEST_F (CalibrationPickerTest, AnEmptyTableDisablesTheButtonAndShowsNothing)
    {
        processor->calibrationTable.interfaces.clear();
        processor->calibrationTable.preamps.clear();
        auto& button = Access::autoCalibrateButton (*panel);
        ASSERT_TRUE (button.isEnabled());

        // With both lists empty, the click shows no menu and disables the button.
        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (button));

        EXPECT_FALSE (button.isEnabled());
        EXPECT_EQ (numModalComponents(), 0);
        // Returns false because no menu was open to dismiss.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

        // Nothing enables it again, and a direct call shows nothing either.
        panel->showCalibrationMenu();
        // A tick after the direct call still leaves the button disabled and the state unchanged.
        Access::tick (*panel);
        EXPECT_FALSE (button.isEnabled());
        EXPECT_EQ (numModalComponents(), 0);
        EXPECT_FALSE (calibrationFile().exists());
        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 0.0f);
    }

    TEST_F (CalibrationPickerTest, TheButtonOpensARealMenuWhoseChoiceIsApplied)
    {
        // The panel needs keyboard focus so that the menu opened from it receives key presses.
        ASSERT_TRUE (vevodovaru::test::showWithFocus (*panel));
        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (Access::autoCalibrateButton (*panel)));
        // The single modal component is the root menu.
        ASSERT_EQ (numModalComponents(), 1);

        // Audio Interface > Apogee > its first item, by keyboard as a user could.
        auto* rootWindow = topDesktopWindow();
        // Down highlights the first root item, Audio Interface, and Right opens its submenu in a
        // new window.
        pressKey (rootWindow, juce::KeyPress::downKey);
        pressKey (rootWindow, juce::KeyPress::rightKey);
        auto* categoryWindow = topDesktopWindow();
        // A new top window shows that the submenu actually opened; the same holds for the brand
        // submenu below.
        ASSERT_NE (categoryWindow, rootWindow);
        pressKey (categoryWindow, juce::KeyPress::rightKey);
        auto* brandWindow = topDesktopWindow();
        ASSERT_NE (brandWindow, categoryWindow);
        // Return picks the highlighted first item of Apogee's submenu.
        pressKey (brandWindow, juce::KeyPress::returnKey);
        // The menu's result reaches the panel through the message loop, so the checks below wait
        // for it.
        runMessageLoop();

        // "Duet (for iOS/Mac/PC, 3rd gen)" sorts first among Apogee's items ('(' < '2').
        EXPECT_EQ (deviceName(), "Apogee Duet (for iOS/Mac/PC, 3rd gen) (3rd gen)");
        EXPECT_NEAR (plainValue ("calibrationLevel"), 14.0f, 1e-4f);
        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 1.0f);
        EXPECT_NE (topMessageBox(), nullptr);
        EXPECT_TRUE (calibrationFile().existsAsFile());
    }

    TEST_F (CalibrationPickerTest, DismissingTheShownMenuChangesNothing)
    {
        // Called directly, without the button; the menu counts as the one modal component, and no
        // result box is up yet.
        panel->showCalibrationMenu();
        EXPECT_EQ (numModalComponents(), 1);
        EXPECT_EQ (topMessageBox(), nullptr);

        // Returns true because a menu was open.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        runMessageLoop();

        EXPECT_EQ (numModalComponents(), 0);
        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 0.0f);
        EXPECT_FALSE (calibrationFile().exists());
        // An empty label and an enabled button show that dismissal applied no choice.
        EXPECT_TRUE (Access::lastCalibratedLabel (*panel).getText().isEmpty());
        EXPECT_TRUE (Access::autoCalibrateButton (*panel).isEnabled());
    }

    TEST_F (CalibrationPickerTest, APanelDeletedUnderItsOpenMenuIsLeftAlone)
    {
        panel->showCalibrationMenu();
        ASSERT_EQ (numModalComponents(), 1);

        panel.reset();
        // The waited time gives the menu the chance to see that the panel is gone before it is
        // dismissed.
        runMessageLoop (150); // the menu notices its target has gone
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop();

        EXPECT_EQ (numModalComponents(), 0);
        // An empty device name shows that no choice was applied after the panel was deleted.
        EXPECT_EQ (deviceName(), "");
    }

    TEST_F (CalibrationPickerTest, SnapshotWithAPickerResult)
    {
        // The result box is closed before the snapshot, so the image shows the panel with its
        // updated label.
        Access::handleCalibrationChoice (*panel, 1016);
        dismissPopups();

        const auto file = writeSnapshot (*panel, "settings-panel-calibration-result");
        EXPECT_TRUE (file.existsAsFile());
    }
}

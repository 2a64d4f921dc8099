/*
 * Drives the preset name dialog with real components on a display served for this test binary.
 * PedalStandIn plays the editor: its PRESETS button is the anchor given to showSaveDialog, and the
 * dialog is added to that button's parent, covering it. The tests check layout at several parent
 * sizes, the looks in snapshots, the text field, and opening and closing. Save writes at once, but
 * Save and Cancel both close only through a posted call, which must spare a newer dialog and a
 * destroyed browser or editor.
 */
#include "PresetTestSupport.h"

#include "BinaryData.h"
#include "support/XvfbDisplay.h"

#include <vector>

using namespace vevodovaru;
using namespace vevodovaru::test;

// Real menus, boxes and windows: on an X server of this test's own.
namespace
{
    // Static initialisation starts the display before any test runs. The bool exists only to hold
    // that call.
    [[maybe_unused]] const bool presetNameDialogTestDisplay = vevodovaru::test::XvfbDisplay::serve ("PresetNameDialogTest");
}

namespace
{
    // Stands in for the editor window: the pedal artwork scaled into it and the PRESETS button at
    // the editor's place, whose parent the dialog covers.
    struct PedalStandIn : juce::Component
    {
        PedalStandIn (int width, int height)
        {
            setSize (width, height);
            // The 110-pixel button is centred horizontally: at width 360 its x is 125.
            presetButton.setBounds ((width - 110) / 2, 8, 110, 26);
            addAndMakeVisible (presetButton);
        }

        void paint (juce::Graphics& g) override
        {
            // The fill covers any bands the centred artwork leaves uncovered.
            g.fillAll (juce::Colour (0xff2a2a2c));
            const auto art = juce::ImageCache::getFromMemory (BinaryData::PedalBackground_png,
                                                              BinaryData::PedalBackground_pngSize);
            g.drawImage (art, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
        }

        juce::TextButton presetButton { "PRESETS" };
    };

    class PresetNameDialogTest : public PresetBrowserFixture
    {
    protected:
        // The dialog is closed while the editor it lives in still exists. browser can be null here
        // because a test may have reset it.
        void TearDown() override
        {
            if (browser != nullptr)
                Access::closeDialog (*browser);

            editor.reset();
            PresetBrowserFixture::TearDown();
        }

        // Returns the browser's dialog after the attempt, or null if none was shown.
        Access::NameDialog* open()
        {
            Access::showSaveDialog (*browser, &editor->presetButton);
            return Access::nameDialog (*browser);
        }

        // Only direct children of the editor are searched, since the dialog is added to the
        // anchor's parent.
        bool dialogShownInEditor() const
        {
            for (auto* child : editor->getChildren())
                if (child->getComponentID() == "presetNameDialog")
                    return true;

            return false;
        }

        std::unique_ptr<PedalStandIn> editor = std::make_unique<PedalStandIn> (360, 649);
    };

    using Box = juce::Rectangle<int>;
}

//==================================================================================================
// Layout and looks

TEST_F (PresetNameDialogTest, LayoutFollowsTheParentSize)
{
    struct Case
    {
        int width, height;
        Box title, field, cancel, save;
    };

    // The panel is min(320, width - 40) wide and centred, with fields inset by 8. At 360 that
    // gives x 28 and width 304. At 649 high the panel y is (649 - 112) / 2 = 268, and the title
    // sits at 270. Save is right-aligned at 28 + 304 - 90 = 242, and Cancel sits 8 further left at
    // 144. At width 150 that leaves Cancel no room, so its width is 0.
    const std::vector<Case> cases = {
        // The editor's own size.
        { 360, 649, { 28, 270, 304, 24 }, { 28, 296, 304, 28 }, { 144, 327, 90, 26 }, { 242, 327, 90, 26 } },
        // Narrower than the panel's 320 plus margins.
        { 300, 400, { 28, 146, 244, 24 }, { 28, 172, 244, 28 }, { 84, 203, 90, 26 }, { 182, 203, 90, 26 } },
        // Too narrow for two buttons: Save keeps what there is, Cancel what is left.
        { 150, 200, { 28, 46, 94, 24 }, { 28, 72, 94, 28 }, { 28, 103, 0, 26 }, { 32, 103, 90, 26 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // The old dialog is closed before its parent editor is replaced.
        Access::closeDialog (*browser);
        editor = std::make_unique<PedalStandIn> (c.width, c.height);

        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        // The dialog covers the whole parent, which forms the veil.
        EXPECT_EQ (dialog->getBounds(), Box (0, 0, c.width, c.height));
        EXPECT_EQ (Access::titleLabel (*dialog).getBounds(), c.title);
        EXPECT_EQ (Access::nameEditor (*dialog).getBounds(), c.field);
        EXPECT_EQ (Access::cancelButton (*dialog).getBounds(), c.cancel);
        EXPECT_EQ (Access::saveButton (*dialog).getBounds(), c.save);
    }
}

TEST_F (PresetNameDialogTest, ControlsHaveTheirTextsAndFrameworkColours)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (dialog->getComponentID(), "presetNameDialog");
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_EQ (Access::titleLabel (*dialog).getText(), "Save Preset");
    EXPECT_EQ (Access::titleLabel (*dialog).getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (Access::titleLabel (*dialog).getFont().isBold());
    EXPECT_FLOAT_EQ (Access::titleLabel (*dialog).getFont().getHeight(), 15.0f);
    EXPECT_FALSE (Access::nameEditor (*dialog).isMultiLine());
    EXPECT_EQ (Access::nameEditor (*dialog).getPasswordCharacter(), 0u);
    EXPECT_EQ (Access::saveButton (*dialog).getButtonText(), "Save");
    EXPECT_EQ (Access::cancelButton (*dialog).getButtonText(), "Cancel");
    // No colours are set explicitly, so the framework's look-and-feel colours apply.
    EXPECT_FALSE (Access::saveButton (*dialog).isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_FALSE (Access::nameEditor (*dialog).isColourSpecified (juce::TextEditor::backgroundColourId));
}

TEST_F (PresetNameDialogTest, VeilAndPanelArePaintedOverTheEditor)
{
    // A snapshot without the dialog gives the artwork pixels to compare against.
    const auto art = editor->createComponentSnapshot (editor->getLocalBounds(), true);
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true);

    // Over the artwork the veil leaves 0x33 / 0xff of each colour.
    for (const auto& p : { juce::Point<int> (10, 100), juce::Point<int> (180, 560), juce::Point<int> (350, 640) })
    {
        const auto under = art.getPixelAt (p.x, p.y);
        const auto seen = shot.getPixelAt (p.x, p.y);
        // A tolerance of 2 absorbs rounding in the blend.
        EXPECT_NEAR (seen.getRed(), under.getRed() * 0x33 / 255.0, 2.0) << p.toString();
        EXPECT_NEAR (seen.getGreen(), under.getGreen() * 0x33 / 255.0, 2.0) << p.toString();
    }

    // Panel (20, 268, 320, 112): filled 0xff1e1e20 inside, a light 0xffffe2b0 edge.
    EXPECT_EQ (shot.getPixelAt (24, 374), juce::Colour (0xff1e1e20));
    EXPECT_EQ (shot.getPixelAt (336, 290), juce::Colour (0xff1e1e20));
    // One pixel on the panel's top edge must be bright and clearly redder than it is blue.
    const auto edge = shot.getPixelAt (180, 268);
    EXPECT_GT (edge.getRed(), 0x70);
    EXPECT_GT (edge.getRed(), edge.getBlue() + 20);
    EXPECT_LT (shot.getPixelAt (180, 262).getRed(), 0x40); // veil just outside

    Access::nameEditor (*dialog).setText ("Warm Chorus");
    // The snapshot with text typed is written out for a visual check.
    writeSnapshot (editor->createComponentSnapshot (editor->getLocalBounds(), true), "preset_name_dialog");
}

//==================================================================================================
// Text field

TEST_F (PresetNameDialogTest, FieldOpensWithTheCurrentNameFullySelected)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (Access::nameEditor (*dialog).getText(), "");
    Access::closeDialog (*browser);

    // Menu id 1000 loads the first factory entry, which sets the current name to "Classic Chorus".
    Access::handleMenuResult (*browser, 1000, nullptr, Access::listBoth (*browser));
    dialog = open();
    ASSERT_NE (dialog, nullptr);
    auto& field = Access::nameEditor (*dialog);
    EXPECT_EQ (field.getText(), "Classic Chorus");
    // All 14 characters are selected, so typing replaces the whole name, as the next lines show.
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 14));

    field.insertTextAtCaret ("Mine");
    EXPECT_EQ (field.getText(), "Mine");
}

TEST_F (PresetNameDialogTest, FieldTakesTheKeyboardFocusOnScreen)
{
    // The editor must be on screen with focus before the field can take keyboard focus.
    ASSERT_TRUE (showWithFocus (*editor));

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (Access::nameEditor (*dialog).hasKeyboardFocus (false));
    // The dialog is the last child, so it is in front of the button.
    EXPECT_EQ (editor->getChildren().getLast(), dialog);
}

TEST_F (PresetNameDialogTest, ReturnAndEscapeLeaveTheDialogOpen)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    auto& field = Access::nameEditor (*dialog);
    field.setText ("Typed");

    // Return and Escape go straight to the field. Neither saves (the folder is still absent) nor
    // closes.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop();

    EXPECT_EQ (Access::nameDialog (*browser), dialog);
    EXPECT_TRUE (dialogShownInEditor());
    EXPECT_FALSE (folder.exists());
}

//==================================================================================================
// Opening and closing

TEST_F (PresetNameDialogTest, SaveWritesAtOnceAndClosesThroughThePostedCall)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    Access::nameEditor (*dialog).setText ("   ");

    // The name "   " becomes "Untitled Preset". The file is written during the click, before the
    // message loop runs.
    click (Access::saveButton (*dialog));
    EXPECT_TRUE (userFile ("Untitled Preset.preset").existsAsFile());
    EXPECT_EQ (Access::currentPresetName (*browser), "Untitled Preset");
    EXPECT_EQ (Access::nameDialog (*browser), dialog); // closed only by the posted call

    runMessageLoop();
    EXPECT_EQ (Access::nameDialog (*browser), nullptr);
    EXPECT_FALSE (dialogShownInEditor());
    EXPECT_EQ (currentMessageBox(), nullptr); // no message for a save that worked
}

TEST_F (PresetNameDialogTest, CancelClosesWithoutWriting)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    Access::nameEditor (*dialog).setText ("Not saved");

    click (Access::cancelButton (*dialog));
    EXPECT_EQ (Access::nameDialog (*browser), dialog);

    runMessageLoop();
    EXPECT_EQ (Access::nameDialog (*browser), nullptr);
    EXPECT_FALSE (dialogShownInEditor());
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (Access::currentPresetName (*browser), "");
}

TEST_F (PresetNameDialogTest, OneDialogAtATimeAndOnlyOverAnAnchorsParent)
{
    auto* first = open();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (open(), first);
    // Menu id 3000 with the dialog open adds no second dialog.
    Access::handleMenuResult (*browser, 3000, &editor->presetButton, Access::listBoth (*browser));
    EXPECT_EQ (Access::nameDialog (*browser), first);

    int dialogs = 0;
    for (auto* child : editor->getChildren())
        dialogs += child->getComponentID() == "presetNameDialog" ? 1 : 0;
    EXPECT_EQ (dialogs, 1);

    Access::closeDialog (*browser);
    Access::closeDialog (*browser); // nothing left to close
    EXPECT_FALSE (dialogShownInEditor());

    juce::TextButton orphan;
    // With no anchor, or an anchor without a parent, no dialog is shown.
    Access::showSaveDialog (*browser, nullptr);
    Access::showSaveDialog (*browser, &orphan);
    EXPECT_EQ (Access::nameDialog (*browser), nullptr);
}

TEST_F (PresetNameDialogTest, StalePostedCloseLeavesANewerDialogOpen)
{
    auto* first = open();
    ASSERT_NE (first, nullptr);
    // Cancel posts a close, then the dialog is closed directly. The posted close must not close
    // the second dialog opened next.
    click (Access::cancelButton (*first));
    Access::closeDialog (*browser);

    auto* second = open();
    ASSERT_NE (second, nullptr);
    runMessageLoop();
    EXPECT_EQ (Access::nameDialog (*browser), second);
    EXPECT_TRUE (dialogShownInEditor());
}

TEST_F (PresetNameDialogTest, EditorDestroyedWithACloseStillPostedIsNotTouched)
{
    // Both buttons post a close, so both are tried. The objects are rebuilt on the second pass
    // because the first pass destroyed them.
    for (const bool save : { true, false })
    {
        SCOPED_TRACE (save ? "Save" : "Cancel");
        if (browser == nullptr)
        {
            processor = std::make_unique<VevodoVaruProcessor>();
            browser = std::make_unique<PresetBrowser> (*processor);
            editor = std::make_unique<PedalStandIn> (360, 649);
        }

        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        click (save ? Access::saveButton (*dialog) : Access::cancelButton (*dialog));

        // The host closes the editor before the posted close runs.
        browser.reset();
        processor.reset();
        editor.reset();
        runMessageLoop();
    }
}

TEST_F (PresetNameDialogTest, FailedSaveSaysSoAndStillCloses)
{
    // A file stands where the folder belongs, so the save fails with "Not a directory".
    writeText (folder, "a file where the preset folder belongs");
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    Access::nameEditor (*dialog).setText ("Lost Sound");

    click (Access::saveButton (*dialog));
    runMessageLoop();

    EXPECT_EQ (Access::nameDialog (*browser), nullptr);
    EXPECT_EQ (Access::currentPresetName (*browser), "");

    auto* box = currentMessageBox();
    ASSERT_NE (box, nullptr);
    // Over the pedal the dialog lay on, not a window of its own.
    EXPECT_EQ (box->getParentComponent(), editor.get());
    EXPECT_FALSE (box->isOnDesktop());
    EXPECT_TRUE (box->isVisible());
    EXPECT_EQ (box->getName(), "Preset Not Saved");
    EXPECT_EQ (box->getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box->getMessage(), "The preset \"Lost Sound\" could not be saved in "
                                      + folder.getFullPathName() + ".\n\nNot a directory");
    EXPECT_EQ (boxButtonTexts (*box), (std::vector<std::string> { "OK" }));
    writeSnapshot (*editor, "preset_save_failed_box");

    // Pressing OK removes the box once the message loop has run.
    click (*box->findButton ("OK"));
    runMessageLoop();
    EXPECT_EQ (currentMessageBox(), nullptr);
    // The blocking file is removed so the fixture can clean up.
    folder.deleteFile();
}

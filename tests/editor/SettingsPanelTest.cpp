/*
 * Tests for the calibration settings panel, run through its fixture and accessor. They cover the
 * texts, colours, fonts and stacking order of its children, and the row layout at the editor size,
 * at an odd width and at sizes too small for the rows. They check how Line and DI clicks and level
 * drags write the parameter and the calibration file, and how the 100 ms timer brings the toggles
 * back in step with the parameter and reveals the update link once. Also covered are the manual
 * button's short-versus-long press rule, the close callback and the painted background and edge.
 * Tests change processor state and then call makePanel so the constructor sees it, or call tick to
 * run one timer pass without waiting.
 */
#include "SettingsPanelTestSupport.h"

#include <cstdlib>
#include <vector>

namespace vevodovaru::test::settingspanel
{
    namespace
    {
        using SettingsPanelTest = SettingsPanelFixture;

        juce::Colour colourOf (juce::Component& c, int id) { return c.findColour (id); }

        // Blending may round a channel either way.
        ::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected)
        {
            // Each ARGB channel may differ by at most 2 out of 255: 0x80 against 0x82 passes,
            // against 0x83 it fails.
            const auto channelsClose = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 2; };

            if (channelsClose (actual.getAlpha(), expected.getAlpha()) && channelsClose (actual.getRed(), expected.getRed())
                && channelsClose (actual.getGreen(), expected.getGreen()) && channelsClose (actual.getBlue(), expected.getBlue()))
                return ::testing::AssertionSuccess();

            // The failure message names both colours with their alpha, as toDisplayString (true)
            // writes them.
            return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
        }

        // Press the manual button with the mouse and release it holdMs later by the wall clock.
        void pressAndRelease (SettingsPanel& panel, juce::int64 holdMs)
        {
            // Uses the real mouse path so the panel starts timing the press on mouse down. The
            // ASSERTs end only this helper if the press never started.
            auto& button = panel.manualButton;
            const auto centre = button.getLocalBounds().getCentre().toFloat();

            mouseDownOn (button, centre);
            ASSERT_EQ (button.getState(), juce::Button::buttonDown);
            ASSERT_TRUE (SettingsPanelTestAccess::manualPressTiming (panel));

            // On screen a held button has painted its down state before the release comes.
            (void) button.createComponentSnapshot (button.getLocalBounds());

            // Moves the recorded start back by holdMs instead of waiting, so even a 12000 ms hold
            // costs no time: at release, now minus start is about holdMs.
            SettingsPanelTestAccess::manualPressStartMs (panel) = juce::Time::currentTimeMillis() - holdMs;
            mouseUpOn (button, centre);
        }
    }

    TEST_F (SettingsPanelTest, ChildrenCarryTheirTextsIdsAndColours)
    {
        auto& p = *panel;

        EXPECT_EQ (Access::titleLabel (p).getText(), "Calibration Settings");
        EXPECT_EQ (Access::titleLabel (p).getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_FLOAT_EQ (Access::titleLabel (p).getFont().getHeight(), 18.0f);
        EXPECT_TRUE (Access::titleLabel (p).getFont().isBold());
        EXPECT_EQ (Access::closeButton (p).getButtonText(), "Close");
        EXPECT_EQ (p.manualButton.getButtonText(), "?");
        EXPECT_EQ (p.manualButton.getComponentID(), "settingsManualButton");
        EXPECT_EQ (colourOf (p.manualButton, juce::TextButton::buttonColourId), juce::Colour (0x66000000));
        EXPECT_EQ (colourOf (p.manualButton, juce::TextButton::textColourOffId), juce::Colour (0xccffffff));
        EXPECT_EQ (Access::sourceLabel (p).getText(), "Calibration Source");
        EXPECT_EQ (Access::levelLabel (p).getText(), "Calibration Level (DI only)");
        EXPECT_EQ (Access::autoCalibrateLabel (p).getText(), "Auto-Calibrate From Device");
        EXPECT_EQ (Access::autoCalibrateButton (p).getButtonText(), "Auto-Calibrate");
        EXPECT_EQ (Access::autoCalibrateButton (p).getComponentID(), "autoCalibrateButton");
        EXPECT_EQ (Access::titleLabel (p).getName(), "");

        // Line and DI share one look; clicking flips their state, and the on colours mark the
        // selected source.
        for (auto* toggle : { &Access::lineButton (p), &Access::diButton (p) })
        {
            EXPECT_TRUE (toggle->getClickingTogglesState());
            EXPECT_EQ (colourOf (*toggle, juce::TextButton::buttonColourId), juce::Colour (0xff202026));
            EXPECT_EQ (colourOf (*toggle, juce::TextButton::buttonOnColourId), juce::Colour (0xfff2eee6));
            EXPECT_EQ (colourOf (*toggle, juce::TextButton::textColourOffId), juce::Colour (0x99ffffff));
            EXPECT_EQ (colourOf (*toggle, juce::TextButton::textColourOnId), juce::Colour (0xff000000));
        }
        EXPECT_EQ (Access::lineButton (p).getButtonText(), "Line");
        EXPECT_EQ (Access::diButton (p).getButtonText(), "DI");

        // The link exists from the start as a hidden, empty child of the panel; later ticks fill
        // it in and show it.
        auto& link = Access::updateLink (p);
        EXPECT_FALSE (link.isVisible());
        EXPECT_EQ (link.getParentComponent(), &p);
        EXPECT_TRUE (link.getButtonText().isEmpty());
        EXPECT_EQ (colourOf (link, juce::HyperlinkButton::textColourId), juce::Colour (0xffc8a96e));

        // The slider takes range, step and value from the parameter; its value box is editable.
        auto& slider = Access::levelSlider (p);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), 70);
        EXPECT_EQ (slider.getTextBoxHeight(), 24);
        EXPECT_DOUBLE_EQ (slider.getMinimum(), -20.0);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), 40.0);
        // 12.2 is the level the parameter holds when the panel is built, and the text box shows it
        // with one decimal.
        EXPECT_NEAR (slider.getValue(), 12.2, 1e-4);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "12.2");

        auto& last = Access::lastCalibratedLabel (p);
        EXPECT_TRUE (last.getText().isEmpty());
        EXPECT_FLOAT_EQ (last.getFont().getHeight(), 13.0f);
        EXPECT_FALSE (last.getFont().isBold());
        EXPECT_EQ (last.getJustificationType(), juce::Justification (juce::Justification::topLeft));
        EXPECT_FLOAT_EQ (last.getMinimumHorizontalScale(), 1.0f);

        // Source Line at construction: Line on, the level controls dimmed; the 100 ms timer runs.
        EXPECT_TRUE (Access::lineButton (p).getToggleState());
        EXPECT_FALSE (Access::diButton (p).getToggleState());
        EXPECT_FALSE (slider.isEnabled());
        // The dimmed label is drawn at half alpha instead of being hidden.
        EXPECT_NEAR (Access::levelLabel (p).getAlpha(), 0.5f, 0.01f);
        EXPECT_TRUE (Access::isTimerRunning (p));
        EXPECT_EQ (Access::timerInterval (p), 100);

        // Back to front in the order they were added.
        const std::vector<juce::Component*> expectedOrder {
            &Access::titleLabel (p), &Access::closeButton (p), &p.manualButton, &Access::sourceLabel (p),
            &Access::levelLabel (p), &Access::autoCalibrateLabel (p), &Access::lastCalibratedLabel (p),
            &link, &Access::lineButton (p), &Access::diButton (p), &slider, &Access::autoCalibrateButton (p)
        };
        // Checking the count first makes an extra or missing child fail here, before the index
        // loop runs.
        ASSERT_EQ (p.getNumChildComponents(), (int) expectedOrder.size());
        for (int i = 0; i < p.getNumChildComponents(); ++i)
            EXPECT_EQ (p.getChildComponent (i), expectedOrder[(size_t) i]) << i;
    }

    TEST_F (SettingsPanelTest, DeviceNameAndSourceAreShownFromConstruction)
    {
        // Name and source are set before makePanel, so the rebuilt panel's constructor must show
        // them itself, with no tick.
        setDeviceName ("Zoom U-22 (all)");
        setPlain ("calibrationSource", 1.0f);
        makePanel();

        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getText(), "Last calibrated from: Zoom U-22 (all)");
        EXPECT_TRUE (Access::diButton (*panel).getToggleState());
        EXPECT_FALSE (Access::lineButton (*panel).getToggleState());
        EXPECT_TRUE (Access::levelSlider (*panel).isEnabled());
        EXPECT_FLOAT_EQ (Access::levelLabel (*panel).getAlpha(), 1.0f);
    }

    TEST_F (SettingsPanelTest, RowsAtTheEditorSize)
    {
        auto& p = *panel;
        // With 16-pixel margins the inner width is 328. Close takes 70 at the right (16 + 328 - 70
        // = 274), the manual button 40 at the left and the title the 218 between them. Each row
        // below follows a 16-pixel gap: link 64..84, source heading 100..120, toggles 120..148,
        // level heading 164..184, slider 184..212, auto-calibrate heading 228..248 and its button
        // 248..276.
        const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
            { &Access::closeButton (p),         { 274, 16, 70, 32 } },
            { &p.manualButton,                  { 16, 16, 40, 32 } },
            { &Access::titleLabel (p),          { 56, 16, 218, 32 } },
            { &Access::updateLink (p),          { 16, 64, 328, 20 } },
            { &Access::sourceLabel (p),         { 16, 100, 328, 20 } },
            { &Access::lineButton (p),          { 16, 120, 164, 28 } },
            { &Access::diButton (p),            { 180, 120, 164, 28 } },
            { &Access::levelLabel (p),          { 16, 164, 328, 20 } },
            { &Access::levelSlider (p),         { 16, 184, 328, 28 } },
            { &Access::autoCalibrateLabel (p),  { 16, 228, 328, 20 } },
            { &Access::autoCalibrateButton (p), { 16, 248, 328, 28 } },
            { &Access::lastCalibratedLabel (p), { 16, 292, 328, 341 } },
        };

        // On failure the child's name is printed alongside the mismatch.
        for (const auto& [component, bounds] : expected)
            EXPECT_EQ (component->getBounds(), bounds) << component->getName();

        // 276 of the 617 inner pixels go to the rows; the label takes the 341 that remain.
        EXPECT_EQ (Access::lastCalibratedLabel (p).getY() - 16, 276);
        EXPECT_EQ (Access::lastCalibratedLabel (p).getBottom(), 649 - 16);
    }

    TEST_F (SettingsPanelTest, OddWidthGivesTheExtraPixelToDi)
    {
        panel->setSize (361, 649);
        EXPECT_EQ (Access::lineButton (*panel).getBounds(), juce::Rectangle<int> (16, 120, 164, 28));
        EXPECT_EQ (Access::diButton (*panel).getBounds(), juce::Rectangle<int> (180, 120, 165, 28));
    }

    TEST_F (SettingsPanelTest, APanelSmallerThanItsRowsGivesZeroSizesNeverNegative)
    {
        // 100 x 120 leaves 68 x 88 inside: the title row, a gap, the link row and a gap use 84,
        // the source heading gets the last 4 pixels and everything below it nothing.
        panel->setSize (100, 120);
        EXPECT_EQ (Access::sourceLabel (*panel).getBounds(), juce::Rectangle<int> (16, 100, 68, 4));
        EXPECT_EQ (Access::lineButton (*panel).getHeight(), 0);
        EXPECT_EQ (Access::lastCalibratedLabel (*panel).getBounds(), juce::Rectangle<int> (16, 104, 68, 0));
        EXPECT_EQ (Access::closeButton (*panel).getBounds(), juce::Rectangle<int> (16, 16, 68, 32));
        EXPECT_EQ (panel->manualButton.getWidth(), 0);
        EXPECT_EQ (Access::titleLabel (*panel).getWidth(), 0);

        // Zero, thin, flat and tall sizes alike: every child must keep non-negative sizes and must
        // not end below the bottom margin.
        for (const auto& size : { juce::Point<int> (100, 120), juce::Point<int> (40, 40), juce::Point<int> (20, 700),
                                  juce::Point<int> (360, 30), juce::Point<int> (0, 0), juce::Point<int> (90, 290) })
        {
            panel->setSize (size.x, size.y);

            for (auto* child : panel->getChildren())
            {
                EXPECT_GE (child->getWidth(), 0) << size.toString();
                EXPECT_GE (child->getHeight(), 0) << size.toString();
                // When the panel is shorter than its two margins, size.y - 16 falls below 16, so
                // the limit becomes the top margin: at 360 x 30 it is 16, not 14.
                EXPECT_LE (child->getBottom(), juce::jmax (16, size.y - 16)) << size.toString();
            }
        }
    }

    TEST_F (SettingsPanelTest, LineAndDiClicksSetTheSourceSaveTheFileAndResyncWithinATick)
    {
        auto& line = Access::lineButton (*panel);
        auto& di = Access::diButton (*panel);

        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (di));

        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 1.0f);
        auto saved = readCalibrationFile();
        ASSERT_TRUE (saved.isObject());
        EXPECT_EQ ((int) saved["source"], 1);
        EXPECT_NEAR ((double) saved["level"], 12.2, 1e-5);
        // No device name was set for this panel, so the saved device is an empty string.
        EXPECT_EQ (saved["device"].toString(), "");

        // One tick brings toggles and dimming in line with the parameter the click set to DI.
        Access::tick (*panel);
        EXPECT_TRUE (di.getToggleState());
        EXPECT_FALSE (line.getToggleState());
        EXPECT_TRUE (Access::levelSlider (*panel).isEnabled());
        EXPECT_FLOAT_EQ (Access::levelLabel (*panel).getAlpha(), 1.0f);

        // Clicking the source that is already selected: the click turns the button off, the file
        // is written again, and the next tick turns it back on.
        ASSERT_TRUE (calibrationFile().deleteFile());
        const auto centre = di.getLocalBounds().getCentre().toFloat();
        mouseDownOn (di, centre);
        mouseUpOn (di, centre);

        EXPECT_FALSE (di.getToggleState());
        // The parameter stays at 1, so only the button is out of step until the tick.
        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 1.0f);
        EXPECT_TRUE (calibrationFile().existsAsFile());
        Access::tick (*panel);
        EXPECT_TRUE (di.getToggleState());

        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (line));

        // Line is source 0; after the tick the level controls are dimmed again.
        EXPECT_FLOAT_EQ (plainValue ("calibrationSource"), 0.0f);
        EXPECT_EQ ((int) readCalibrationFile()["source"], 0);
        Access::tick (*panel);
        EXPECT_TRUE (line.getToggleState());
        EXPECT_FALSE (di.getToggleState());
        EXPECT_FALSE (Access::levelSlider (*panel).isEnabled());
        EXPECT_NEAR (Access::levelLabel (*panel).getAlpha(), 0.5f, 0.01f);
    }

    TEST_F (SettingsPanelTest, TheRunningTimerFollowsASourceSetByTheHost)
    {
        setPlain ("calibrationSource", 1.0f);
        // setPlain changes only the parameter; the panel shows it on a later timer pass.
        EXPECT_FALSE (Access::diButton (*panel).getToggleState()); // not before the timer has run

        // 250 ms covers at least two passes of the 100 ms timer.
        runMessageLoop (250);

        EXPECT_TRUE (Access::diButton (*panel).getToggleState());
        EXPECT_FALSE (Access::lineButton (*panel).getToggleState());
        EXPECT_TRUE (Access::levelSlider (*panel).isEnabled());
        EXPECT_FALSE (calibrationFile().exists()); // following the host saves nothing
    }

    TEST_F (SettingsPanelTest, DraggingTheLevelSavesTheFileWhenTheDragEnds)
    {
        setPlain ("calibrationSource", 1.0f);
        // The slider is disabled under Line, so a tick after selecting DI is needed before it can
        // be dragged.
        Access::tick (*panel);

        auto& slider = Access::levelSlider (*panel);
        ASSERT_TRUE (slider.isEnabled());
        // The drag runs along the slider's vertical middle.
        const float y = (float) slider.getHeight() * 0.5f;

        // x = 60 lies in the left part of the track, which spans -20..40, so the value lands below
        // the 12.2 it started at.
        mouseDownOn (slider, { 20.0f, y });
        mouseDragOn (slider, { 60.0f, y });

        // The attachment writes the parameter during the drag; the file waits for its end.
        const float dragged = plainValue ("calibrationLevel");
        EXPECT_LT (dragged, 12.2f);
        EXPECT_FALSE (calibrationFile().exists());

        mouseUpOn (slider, { 60.0f, y }, true);

        const auto saved = readCalibrationFile();
        ASSERT_TRUE (saved.isObject());
        EXPECT_EQ ((int) saved["source"], 1);
        // The saved level is the last value the drag wrote, not the starting 12.2.
        EXPECT_NEAR ((double) saved["level"], dragged, 1e-5);
    }

    TEST_F (SettingsPanelTest, UpdateLinkAppearsOnceWithItsTextAndAddress)
    {
        auto& checker = processor->updateChecker;
        auto& link = Access::updateLink (*panel);
        // Guards the expected link text below, which embeds this current version.
        ASSERT_EQ (checker.currentVersion, "1.0.1");

        Access::tick (*panel);
        EXPECT_FALSE (link.isVisible()); // nothing known yet: the row stays empty

        checker.latestVersion = "1.0.2";
        checker.downloadUrl = "https://example.com/orn-vesk";
        // With both a version and an address known, a single tick fills and shows the link.
        Access::tick (*panel);

        EXPECT_TRUE (link.isVisible());
        EXPECT_EQ (link.getButtonText(), "Update available: v1.0.2 (you have v1.0.1) - download");
        EXPECT_EQ (link.getURL().toString (false), "https://example.com/orn-vesk");
        EXPECT_EQ (link.getTooltip(), "https://example.com/orn-vesk");
        // The bounds are the same ones the link had while hidden in the layout test.
        EXPECT_EQ (link.getBounds(), juce::Rectangle<int> (16, 64, 328, 20));

        // Once shown, it is never changed or hidden again.
        checker.latestVersion = "2.0";
        checker.downloadUrl = "https://example.com/other";
        Access::tick (*panel);
        EXPECT_EQ (link.getButtonText(), "Update available: v1.0.2 (you have v1.0.1) - download");
        // Clearing the version does not hide the link either.
        checker.latestVersion.clear();
        Access::tick (*panel);
        EXPECT_TRUE (link.isVisible());
    }

    TEST_F (SettingsPanelTest, AVersionKnownBeforeConstructionShowsAtOnce)
    {
        processor->updateChecker.latestVersion = "1.1";
        processor->updateChecker.downloadUrl = "https://example.com/dl";
        // The checker is filled before makePanel, so the constructor shows the link without
        // waiting for a tick.
        makePanel();

        EXPECT_TRUE (Access::updateLink (*panel).isVisible());
        EXPECT_EQ (Access::updateLink (*panel).getButtonText(), "Update available: v1.1 (you have v1.0.1) - download");
    }

    TEST_F (SettingsPanelTest, ManualButtonShortClickShowsTheManualLongPressDoesNot)
    {
        int shown = 0;
        panel->onShowManual = [&] { ++shown; };

        // A plain click calls onShowManual once and leaves no press being timed.
        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (panel->manualButton));
        EXPECT_EQ (shown, 1);
        EXPECT_FALSE (Access::manualPressTiming (*panel));

        // The click flashes the button down; once painted, it comes back up 100 ms later.
        (void) panel->manualButton.createComponentSnapshot (panel->manualButton.getLocalBounds());
        // 150 ms is past the 100 ms flash, so the button is back to normal before the timed
        // presses begin.
        runMessageLoop (150);
        ASSERT_EQ (panel->manualButton.getState(), juce::Button::buttonNormal);

        struct Case { juce::int64 holdMs; int expectedCalls; };
        // Holds of 0 and 4000 ms count as clicks and 5000 and 12000 ms do not, so the cut lies
        // above 4000 ms and at most at 5000 ms.
        for (const auto& c : { Case { 0, 1 }, Case { 4000, 1 }, Case { 5000, 0 }, Case { 12000, 0 } })
        {
            shown = 0;
            pressAndRelease (*panel, c.holdMs);
            EXPECT_EQ (shown, c.expectedCalls) << "held " << c.holdMs << " ms";
            // After every release, short or long, no press is being timed any more.
            EXPECT_FALSE (Access::manualPressTiming (*panel));
        }

        // Without a handler a click does nothing.
        panel->onShowManual = nullptr;
        // This press only has to return: with onShowManual null, nothing is called.
        pressAndRelease (*panel, 0);
    }

    TEST_F (SettingsPanelTest, CloseCallsOnCloseWhenSet)
    {
        panel->setVisible (true);
        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (Access::closeButton (*panel))); // no handler: nothing happens

        int closed = 0;
        panel->onClose = [&] { ++closed; };
        EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (Access::closeButton (*panel)));
        EXPECT_EQ (closed, 1);
        EXPECT_TRUE (panel->isVisible()); // the panel never hides itself
    }

    TEST_F (SettingsPanelTest, PaintFillsTheBackgroundAndOutlinesTheEdge)
    {
        // Renders the panel at the size the fixture gives it into an image, without a window.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        const auto background = juce::Colour (0xff1e1e20);

        // The outline is translucent white drawn over the background, so the expected edge pixel
        // is that blend, which coloursClose allows to be off by rounding.
        const auto edge = background.overlaidWith (juce::Colour (0x26ffffff));

        // x = 1 and x = 8 still show plain background, so the outline is one pixel wide at the
        // sides. The next four points sit on the outermost column or row of each side.
        EXPECT_TRUE (coloursClose (image.getPixelAt (8, 300), background));
        EXPECT_TRUE (coloursClose (image.getPixelAt (1, 300), background));
        for (const auto& p : { juce::Point<int> (0, 300), juce::Point<int> (359, 300), juce::Point<int> (180, 0),
                               juce::Point<int> (180, 648) })
            EXPECT_TRUE (coloursClose (image.getPixelAt (p.x, p.y), edge)) << p.toString();
    }

    TEST_F (SettingsPanelTest, SnapshotWithUpdateNoticeAndDiSelected)
    {
        // For comparison: the default state, Line selected and the level controls dimmed.
        EXPECT_TRUE (writeSnapshot (*panel, "settings-panel-line").existsAsFile());

        // Update notice, DI and a long device name are all set before makePanel, so the rebuilt
        // panel shows them together from construction.
        processor->updateChecker.latestVersion = "1.0.2";
        processor->updateChecker.downloadUrl = "https://example.com/orn-vesk";
        setPlain ("calibrationSource", 1.0f);
        setDeviceName ("Focusrite Scarlett 2i2 (3rd Gen)");
        makePanel();

        const auto file = writeSnapshot (*panel, "settings-panel-update-notice");
        EXPECT_TRUE (file.existsAsFile());
    }
}

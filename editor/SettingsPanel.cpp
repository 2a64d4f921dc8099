/*
 * Calibration settings panel: Line and DI toggles and a DI-only level slider bound to processor
 * parameters, a manual button, an update notice, and an Auto-Calibrate button that opens a menu
 * built from the processor's calibration table. A 100 ms timer re-reads the source parameter and
 * the update checker, so changes from the host show up. Controls write parameters through
 * notifying setters and then have the processor save its calibration settings. A menu choice is
 * decoded from its id back to a table entry, turned into a level and an origin, applied, and
 * reported both in the last-calibrated label and in an owned message box. The last calibrated
 * device name is shared with the processor and is read or written only under its deviceNameLock.
 */
#include "editor/SettingsPanel.h"

#include "engine/VevodoVaruProcessor.h"
#include "platform/JuceCompat.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace vevodovaru
{
    namespace
    {
        // Period of the refresh that keeps the toggles, the slider's enabled state and the update
        // link in step with the parameters and the update checker.
        constexpr int timerIntervalMs = 100;
        // A release this long after the press belongs to the editor's long press (the game).
        constexpr juce::int64 longPressMs = 5000;

        // Menu ids: (category + 1) x 1000 + entry index; 10 + category for the category average.
        constexpr int idsPerCategory = 1000;
        // Ids 10 and 11 pick a category's average. They sit below the first entry id (1000), so
        // the two ranges never overlap when decoded.
        constexpr int notListedBaseId = 10;
        // Outside every other range: entry ids end at 2999, because the two categories use
        // 1000..1999 and 2000..2999.
        constexpr int cancelId = 4095;

        // The items of one brand within one category: (entry index, item label).
        using CalibrationMenuItems = std::vector<std::pair<int, juce::String>>;

        // Label of each category's fallback item. fromUTF8 reads the literal's bytes as UTF-8,
        // because the plain const char* constructor of juce::String expects ASCII.
        const juce::String notListedText = juce::String::fromUTF8 ("Not listed \xe2\x80\x94 use average");

        // Sets a parameter from a plain value (snapped to its legal values), telling the host.
        void setPlainValueNotifyingHost (juce::AudioProcessorValueTreeState& state, const char* id, float plain)
        {
            // An unknown id is ignored without a write.
            if (auto* param = state.getParameter (id))
                param->setValueNotifyingHost (param->convertTo0to1 (plain));
        }

        // The label of an entry within its brand's submenu: "Model (Generation)".
        juce::String calibrationItemLabel (const CalibrationEntry& entry)
        {
            // An entry with no generation shows only its model, never an empty pair of brackets.
            if (entry.generation.isEmpty())
                return entry.model;

            return entry.model + " (" + entry.generation + ")";
        }
    }

    // The full name stored as the last calibrated device: the brand, a space, then the submenu
    // label. Inside a brand's submenu, items therefore don't repeat the brand.
    juce::String calibrationEntryLabel (const CalibrationEntry& entry)
    {
        return entry.brand + " " + calibrationItemLabel (entry);
    }

    // Every control is wired before the first refreshControls, so the toggles and slider start
    // from the current parameter values. The timer then repeats that refresh.
    SettingsPanel::SettingsPanel (VevodoVaruProcessor& processor)
        : processorRef (processor),
          titleLabel ({}, "Calibration Settings"),
          closeButton ("Close"),
          manualButton ("?"),
          sourceLabel ({}, "Calibration Source"),
          lineButton ("Line"),
          diButton ("DI"),
          levelLabel ({}, "Calibration Level (DI only)"),
          autoCalibrateLabel ({}, "Auto-Calibrate From Device"),
          autoCalibrateButton ("Auto-Calibrate")
    {
        titleLabel.setJustificationType (juce::Justification::centred);
        titleLabel.setFont (tamsel::compat::makeFont (18.0f, true));
        addAndMakeVisible (titleLabel);

        // Closing and showing the manual are left to the owner through these callbacks, and an
        // unset callback does nothing.
        closeButton.onClick = [this]
        {
            if (onClose)
                onClose();
        };
        addAndMakeVisible (closeButton);

        // The manual button reports its press through onStateChange and its release through
        // onClick. The time between them decides whether the click opens the manual.
        manualButton.setComponentID ("settingsManualButton");
        manualButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x66000000));
        manualButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xccffffff));
        manualButton.onStateChange = [this] { handleManualButtonStateChange(); };
        manualButton.onClick = [this] { handleManualButtonClick(); };
        addAndMakeVisible (manualButton);

        addAndMakeVisible (sourceLabel);
        addAndMakeVisible (levelLabel);
        addAndMakeVisible (autoCalibrateLabel);
        addAndMakeVisible (lastCalibratedLabel);

        updateLink.setFont (tamsel::compat::makeFont (13.0f), false, juce::Justification::centredLeft);
        updateLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffc8a96e));
        // Added hidden. refreshUpdateNotice shows it once the update checker has found a version.
        addChildComponent (updateLink);

        for (auto* toggle : { &lineButton, &diButton })
        {
            // Both toggles flip on click for instant feedback but form no radio group.
            // refreshControls sets exactly one of them from the parameter.
            toggle->setClickingTogglesState (true);
            toggle->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202026));
            toggle->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfff2eee6));
            toggle->setColour (juce::TextButton::textColourOffId, juce::Colour (0x99ffffff));
            toggle->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
        }

        // The click has already flipped the button's own state; the next refresh sets both
        // toggles from the parameter.
        lineButton.onClick = [this] { selectCalibrationSource (0); };
        diButton.onClick = [this] { selectCalibrationSource (1); };
        addAndMakeVisible (lineButton);
        addAndMakeVisible (diButton);

        levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 24);
        // The attachment writes the parameter during the gesture; the file is written once at
        // its end.
        levelSlider.onDragEnd = [this] { processorRef.saveCalibrationSettings(); };
        addAndMakeVisible (levelSlider);
        // Binds the slider to "calibrationLevel" in both directions: host changes move the slider,
        // and drags set the parameter.
        levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.parameters, "calibrationLevel", levelSlider);

        autoCalibrateButton.setComponentID ("autoCalibrateButton");
        autoCalibrateButton.onClick = [this] { showCalibrationMenu(); };
        addAndMakeVisible (autoCalibrateButton);

        lastCalibratedLabel.setFont (tamsel::compat::makeFont (13.0f));
        lastCalibratedLabel.setJustificationType (juce::Justification::topLeft);
        // A scale of 1.0 means long device names are never squeezed horizontally.
        lastCalibratedLabel.setMinimumHorizontalScale (1.0f);

        {
            // The device name is shared with the processor, so it is read under the processor's
            // lock. An empty name leaves the label blank until a calibration is made.
            const juce::ScopedLock lock (processorRef.deviceNameLock);

            if (processorRef.lastCalibratedDeviceName.isNotEmpty())
                lastCalibratedLabel.setText ("Last calibrated from: " + processorRef.lastCalibratedDeviceName,
                                             juce::dontSendNotification);
        }

        refreshControls();
        startTimer (timerIntervalMs);
    }

    SettingsPanel::~SettingsPanel() = default;

    void SettingsPanel::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1e1e20));
        g.setColour (juce::Colour (0x26ffffff));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }

    void SettingsPanel::resized()
    {
        // Every slice is clamped to what remains, so a small panel squeezes the lower rows to
        // nothing rather than giving them negative sizes.
        constexpr int gap = 16;
        // Example: a 400 x 500 panel leaves a 368 x 468 area. The fixed rows and gaps take 276
        // pixels, which leaves 192 for the last-calibrated label.
        auto area = getLocalBounds().reduced (16);

        auto topRow = area.removeFromTop (32);
        closeButton.setBounds (topRow.removeFromRight (70));
        manualButton.setBounds (topRow.removeFromLeft (40));
        titleLabel.setBounds (topRow);

        area.removeFromTop (gap);
        updateLink.setBounds (area.removeFromTop (20)); // reserved while the link is hidden
        area.removeFromTop (gap);

        sourceLabel.setBounds (area.removeFromTop (20));
        auto toggleRow = area.removeFromTop (28);
        // Line takes the left half, rounded down, and DI takes the rest, so an odd width gives DI
        // the extra pixel.
        lineButton.setBounds (toggleRow.removeFromLeft (toggleRow.getWidth() / 2));
        diButton.setBounds (toggleRow);
        area.removeFromTop (gap);

        levelLabel.setBounds (area.removeFromTop (20));
        levelSlider.setBounds (area.removeFromTop (28));
        area.removeFromTop (gap);

        autoCalibrateLabel.setBounds (area.removeFromTop (20));
        autoCalibrateButton.setBounds (area.removeFromTop (28));
        area.removeFromTop (gap);

        lastCalibratedLabel.setBounds (area);
    }

    void SettingsPanel::refreshControls()
    {
        // The host may change the source from any thread; its raw value is atomic.
        const auto* source = processorRef.parameters.getRawParameterValue ("calibrationSource");
        // A missing parameter counts as Line. Rounding maps the stored choice back to its index: 0
        // for Line, 1 for DI.
        const bool isDi = source != nullptr && juce::roundToInt (source->load()) == 1;

        // The level applies only to DI, so under Line the slider is disabled and its label dimmed.
        // The toggles are set without notification, so a refresh never re-enters
        // selectCalibrationSource.
        levelSlider.setEnabled (isDi);
        levelLabel.setAlpha (isDi ? 1.0f : 0.5f);
        lineButton.setToggleState (! isDi, juce::dontSendNotification);
        diButton.setToggleState (isDi, juce::dontSendNotification);

        refreshUpdateNotice();
    }

    void SettingsPanel::refreshUpdateNotice()
    {
        const auto& checker = processorRef.updateChecker;

        // Shown once; the checker never withdraws a version it found.
        if (checker.latestVersion.isEmpty() || updateLink.isVisible())
            return;

        // Example: with latestVersion "1.3" and currentVersion "1.2" the link reads "Update
        // available: v1.3 (you have v1.2) - download".
        updateLink.setButtonText ("Update available: v" + checker.latestVersion
                                  + " (you have v" + checker.currentVersion + ") - download");
        updateLink.setURL (juce::URL (checker.downloadUrl));
        updateLink.setTooltip (checker.downloadUrl);
        updateLink.setVisible (true);
    }

    void SettingsPanel::timerCallback()
    {
        // Each tick polls instead of listening: it re-reads the source parameter and the checker,
        // so host or update changes appear within one interval.
        refreshControls();
    }

    void SettingsPanel::handleManualButtonStateChange()
    {
        if (manualButton.getState() != juce::Button::buttonDown)
            return;

        // Only the change into buttonDown starts the timing; hover and release changes return
        // early. The start time is therefore always the latest press.
        manualPressStartMs = juce::Time::currentTimeMillis();
        manualPressTiming = true;
    }

    void SettingsPanel::handleManualButtonClick()
    {
        // Example: a release 5000 ms or more after the press counts as long and opens nothing
        // here, while one at 4999 ms opens the manual. The flag is cleared on every click, so a
        // click with no recorded press counts as short.
        const bool wasLongPress = manualPressTiming
                                  && juce::Time::currentTimeMillis() - manualPressStartMs >= longPressMs;
        manualPressTiming = false;

        // A long press belongs to the editor, which opens the game from its own timer.
        if (wasLongPress)
            return;

        if (onShowManual)
            onShowManual();
    }

    void SettingsPanel::selectCalibrationSource (int index)
    {
        // The parameter is written first and the settings are saved after it, so the saved file
        // holds the new source. The toggles catch up on the next refresh.
        setPlainValueNotifyingHost (processorRef.parameters, "calibrationSource", (float) index);
        processorRef.saveCalibrationSettings();
    }

    //==============================================================================
    // The calibration picker.

    juce::PopupMenu SettingsPanel::buildCalibrationMenu() const
    {
        // An entry's id encodes its position in its category's table list, not its place in the
        // menu. Sorting the menu below therefore never changes what an id selects.
        const auto& table = processorRef.calibrationTable;

        struct Category
        {
            const char* name;
            const std::vector<CalibrationEntry>& entries;
        };

        // This order fixes k. It must match the lists and defaults arrays in
        // handleCalibrationChoice: index 0 is interfaces, 1 is preamps.
        const Category categories[] = { { "Audio Interface", table.interfaces },
                                        { "Microphone Preamp", table.preamps } };

        juce::PopupMenu root;

        for (int k = 0; k < (int) std::size (categories); ++k)
        {
            const auto& entries = categories[k].entries;

            // An empty category gets no submenu at all, not even its Not listed item.
            if (entries.empty())
                continue;

            // juce::String's ordering compares code points, case-sensitively ("API" < "ART" < "Aphex").
            std::map<juce::String, CalibrationMenuItems> itemsByBrand;

            // At most 1000 entries per category become items, because a higher index would produce
            // an id in the next category's range.
            for (int i = 0; i < (int) entries.size() && i < idsPerCategory; ++i)
                itemsByBrand[entries[(size_t) i].brand].emplace_back (i, calibrationItemLabel (entries[(size_t) i]));

            juce::PopupMenu categoryMenu;

            for (auto& [brand, items] : itemsByBrand)
            {
                // Within a brand, items sort by label. stable_sort keeps table order for equal
                // labels, and their ids still differ by index.
                std::stable_sort (items.begin(), items.end(),
                                  [] (const auto& a, const auto& b) { return a.second < b.second; });

                juce::PopupMenu brandMenu;

                for (const auto& [index, label] : items)
                    brandMenu.addItem ((k + 1) * idsPerCategory + index, label, true, false);

                // Brands appear in the map's key order. Entries with the same brand string share
                // one submenu even when they lie far apart in the table.
                categoryMenu.addSubMenu (brand, brandMenu, true);
            }

            categoryMenu.addSeparator();
            // Example: the Microphone Preamp category (k = 1) gets id 11.
            categoryMenu.addItem (notListedBaseId + k, notListedText, true);

            root.addSubMenu (categories[k].name, categoryMenu, true);
        }

        root.addSeparator();
        // Cancel returns cancelId, which handleCalibrationChoice treats the same as a dismissal.
        root.addItem (cancelId, "Cancel", true);
        return root;
    }

    void SettingsPanel::showCalibrationMenu()
    {
        const auto& table = processorRef.calibrationTable;

        // With no entries the menu would hold only Cancel, so the button is disabled instead of
        // opening it.
        if (table.interfaces.empty() && table.preamps.empty())
        {
            autoCalibrateButton.setEnabled (false);
            return;
        }

        // The framework dismisses the menu with 0 when the button goes away; the safe pointer
        // keeps that late callback off a panel that has been deleted.
        juce::Component::SafePointer<SettingsPanel> safeThis (this);

        buildCalibrationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&autoCalibrateButton),
                                              [safeThis] (int result)
                                              {
                                                  if (safeThis != nullptr)
                                                      safeThis->handleCalibrationChoice (result);
                                              });
    }

    void SettingsPanel::handleCalibrationChoice (int result)
    {
        if (result == 0 || result == cancelId)
            return; // dismissed or cancelled: nothing is touched

        // These arrays are indexed by category k, in the same order as the categories of
        // buildCalibrationMenu.
        const auto& table = processorRef.calibrationTable;
        const std::vector<CalibrationEntry>* lists[] = { &table.interfaces, &table.preamps };
        const double defaults[] = { table.interfaceDefaultDbu, table.preampDefaultDbu };

        double level = 0.0;
        LevelOrigin origin = LevelOrigin::typicalAverage;
        juce::String name;

        if (result == notListedBaseId || result == notListedBaseId + 1)
        {
            // Uses the category's table default, reported as a typical average under the name "Not
            // listed".
            level = defaults[result - notListedBaseId];
            name = "Not listed";
        }
        else if (result >= idsPerCategory && result < 3 * idsPerCategory)
        {
            // Example: id 2007 gives k = 1 (preamps) and i = 7, the eighth preamp entry.
            const int k = result / idsPerCategory - 1;
            const auto i = (size_t) (result % idsPerCategory);

            // An index past the end of the list changes nothing.
            if (i >= lists[k]->size())
                return;

            const auto& entry = (*lists[k])[i];

            // A published instrument level is preferred over a mic level. With neither, the
            // category default is used and origin stays typicalAverage, but the name is still the
            // entry's.
            if (entry.hasInstrumentLevel)
            {
                level = entry.instrumentLevelDbu;
                origin = LevelOrigin::published;
            }
            else if (entry.hasMicLevel)
            {
                level = entry.micLevelDbu;
                origin = LevelOrigin::micEstimate;
            }
            else
            {
                level = defaults[k];
            }

            name = calibrationEntryLabel (entry);
        }
        else
        {
            return; // an id that names nothing
        }

        // Applied before the result is shown, because showCalibrationResult reads the device name
        // that applyCalibration stores.
        applyCalibration ((float) level, name);
        showCalibrationResult (level, origin);
    }

    void SettingsPanel::applyCalibration (float levelDbu, const juce::String& deviceName)
    {
        // Auto-calibration always switches the source to DI, the only source the level applies to.
        // The level is written before the source.
        setPlainValueNotifyingHost (processorRef.parameters, "calibrationLevel", levelDbu);
        setPlainValueNotifyingHost (processorRef.parameters, "calibrationSource", 1.0f);

        {
            const juce::ScopedLock lock (processorRef.deviceNameLock);
            processorRef.lastCalibratedDeviceName = deviceName;
        }

        processorRef.saveCalibrationSettings();
        // Refreshing now updates the toggles and slider without waiting for the timer.
        refreshControls();
    }

    juce::String SettingsPanel::calibrationLevelText (double levelDbu, LevelOrigin origin)
    {
        // Example: -10.0 with micEstimate gives "-10.0 dBu (estimated from mic input)". A
        // published level gets no note.
        auto text = juce::String (levelDbu, 1) + " dBu";

        if (origin == LevelOrigin::micEstimate)
            text << " (estimated from mic input)";
        else if (origin == LevelOrigin::typicalAverage)
            text << " (typical average)";

        return text;
    }

    juce::String SettingsPanel::calibrationResultMessage (double levelDbu, LevelOrigin origin)
    {
        const auto message = "Calibration set to " + calibrationLevelText (levelDbu, origin) + ".";

        // A published level needs no explanation line, so it gets the bare message.
        switch (origin)
        {
            case LevelOrigin::micEstimate:    return message + "\nThis device doesn't publish an instrument input spec.";
            case LevelOrigin::typicalAverage: return message + "\nNo data found for this model.";
            case LevelOrigin::published:      break;
        }

        return message;
    }

    void SettingsPanel::showCalibrationResult (double levelDbu, LevelOrigin origin)
    {
        juce::String deviceName;

        {
            const juce::ScopedLock lock (processorRef.deviceNameLock);
            deviceName = processorRef.lastCalibratedDeviceName;
        }

        const auto levelText = calibrationLevelText (levelDbu, origin);
        lastCalibratedLabel.setText (deviceName.isEmpty() ? levelText : deviceName + ": " + levelText,
                                     juce::dontSendNotification);

        // Over the whole pedal window (this panel covers it), whether or not the panel is showing.
        auto* parent = getParentComponent() != nullptr ? getParentComponent() : this;

        // Assigning resultBox destroys any box still left from an earlier calibration, so at most
        // one result box exists.
        resultBox = std::make_unique<PedalMessageBox> (juce::MessageBoxOptions()
                                                           .withIconType (juce::MessageBoxIconType::InfoIcon)
                                                           .withTitle ("Calibration")
                                                           .withMessage (calibrationResultMessage (levelDbu, origin))
                                                           .withButton ("OK"));
        resultBox->setComponentID ("calibrationResult");
        // Whatever button or dismissal closes the box, the callback releases it.
        resultBox->show (*parent, [this] (int) { resultBox.reset(); });
    }
}

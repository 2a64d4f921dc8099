/*
 * Gives tests a way into a settings panel and a fixed place to drive it from.
 * SettingsPanelTestAccess reaches the panel's private widgets, its press clock, its timer and its
 * calibration menu. The fixture builds a processor, deletes any settings file, writes the
 * calibration parameters and device name, and then builds the panel on that processor. TearDown
 * dismisses popups first, then destroys the panel, then the processor. The free mouse helpers call
 * a component's handlers directly with made-up left-button events.
 */
#pragma once

#include "editor/SettingsPanel.h"
#include "engine/ProcessorTestHelpers.h"
#include "engine/VevodoVaruProcessor.h"
#include "support/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace vevodovaru
{
    // The settings panel's private parts, for its tests.
    struct SettingsPanelTestAccess
    {
        // Each accessor returns a reference, so a test can read or change the live widget the
        // panel itself uses.
        static juce::Label& titleLabel (SettingsPanel& p)            { return p.titleLabel; }
        static juce::TextButton& closeButton (SettingsPanel& p)      { return p.closeButton; }
        static juce::HyperlinkButton& updateLink (SettingsPanel& p)  { return p.updateLink; }
        static juce::Label& sourceLabel (SettingsPanel& p)           { return p.sourceLabel; }
        static juce::TextButton& lineButton (SettingsPanel& p)       { return p.lineButton; }
        static juce::TextButton& diButton (SettingsPanel& p)         { return p.diButton; }
        static juce::Label& levelLabel (SettingsPanel& p)            { return p.levelLabel; }
        static juce::Slider& levelSlider (SettingsPanel& p)          { return p.levelSlider; }
        static juce::Label& autoCalibrateLabel (SettingsPanel& p)    { return p.autoCalibrateLabel; }
        static juce::TextButton& autoCalibrateButton (SettingsPanel& p) { return p.autoCalibrateButton; }
        static juce::Label& lastCalibratedLabel (SettingsPanel& p)   { return p.lastCalibratedLabel; }

        // Returned by reference so a test can move the press start back, for example by
        // subtracting 10000 ms, making the wall clock seem to have run past a long press without
        // waiting.
        static juce::int64& manualPressStartMs (SettingsPanel& p)    { return p.manualPressStartMs; }
        static bool manualPressTiming (const SettingsPanel& p)       { return p.manualPressTiming; }

        // Calls the timer callback directly, so a test steps the panel's timer one tick at a time,
        // whether or not the real timer is running.
        static void tick (SettingsPanel& p)                          { p.timerCallback(); }
        static bool isTimerRunning (const SettingsPanel& p)          { return p.isTimerRunning(); }
        static int timerInterval (const SettingsPanel& p)            { return p.getTimerInterval(); }

        // Builds the menu and applies a chosen item ID without showing a popup, so no display or
        // user pick is needed.
        static juce::PopupMenu buildCalibrationMenu (const SettingsPanel& p) { return p.buildCalibrationMenu(); }
        static void handleCalibrationChoice (SettingsPanel& p, int id)       { p.handleCalibrationChoice (id); }
        // Static, so a message can be checked without building a panel.
        static juce::String calibrationResultMessage (double levelDbu, LevelOrigin origin)
        {
            return SettingsPanel::calibrationResultMessage (levelDbu, origin);
        }
    };

    namespace test::settingspanel
    {
        // A processor in its default calibration (Line, 12.2 dBu, no device, no settings file)
        // and a settings panel on it at the editor's size.
        class SettingsPanelFixture : public ::testing::Test
        {
        protected:
            using Access = SettingsPanelTestAccess;

            void SetUp() override
            {
                // The processor comes first because the settings file's path is taken from it.
                processor = std::make_unique<VevodoVaruProcessor>();
                // Earlier tests of this process may have left a settings file that the
                // constructor has just loaded.
                calibrationFile().deleteFile();
                // Written after the file is deleted, so values the constructor loaded from an
                // earlier file are overwritten.
                setPlain ("calibrationSource", 0.0f);
                setPlain ("calibrationLevel", 12.2f);
                // Clears the device name through the same lock the processor's own code uses.
                setDeviceName ({});
                // Built last, so the panel starts from the reset calibration.
                makePanel();
            }

            void TearDown() override
            {
                // Popups go first while the panel still exists, then the panel, because it was
                // built on a reference to the processor.
                dismissPopups();
                panel.reset();
                processor.reset();
            }

            void makePanel()
            {
                // The old panel is destroyed before the new one is made, so a test can call this
                // again to rebuild the panel after changing the processor.
                panel.reset();
                panel = std::make_unique<SettingsPanel> (*processor);
                panel->setBounds (0, 0, 360, 649);
            }

            juce::File calibrationFile() const { return processor->getCalibrationFile(); }

            // The settings file as a JSON object (void when missing or unreadable).
            juce::var readCalibrationFile() const
            {
                return calibrationFile().existsAsFile() ? juce::JSON::parse (calibrationFile().loadFileAsString())
                                                        : juce::var();
            }

            void setPlain (const char* id, float plain)  { test::setPlain (*processor, id, plain); }
            float plainValue (const char* id) const       { return test::plainValue (*processor, id); }

            void setDeviceName (const juce::String& name)
            {
                // The lock is held only for the write.
                const juce::ScopedLock lock (processor->deviceNameLock);
                processor->lastCalibratedDeviceName = name;
            }

            juce::String deviceName() const
            {
                const juce::ScopedLock lock (processor->deviceNameLock);
                return processor->lastCalibratedDeviceName;
            }

            // Lets posted calls (button clicks, menu and box results) run.
            static void runMessageLoop (int ms = 30)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
            }

            static int numModalComponents()
            {
                return juce::ModalComponentManager::getInstance()->getNumModalComponents();
            }

            // The message box on top, if one is up.
            static PedalMessageBox* topMessageBox()
            {
                auto* manager = juce::ModalComponentManager::getInstance();
                // Index 0 is the modal component on top; the cast yields null when it is not a
                // PedalMessageBox.
                return manager->getNumModalComponents() > 0
                           ? dynamic_cast<PedalMessageBox*> (manager->getModalComponent (0))
                           : nullptr;
            }

            static void dismissPopups()
            {
                juce::PopupMenu::dismissAllActiveMenus();
                // Cancelling only posts the results, so the short loop afterwards lets them run
                // before the test moves on.
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                runMessageLoop (20);
            }

            std::unique_ptr<VevodoVaruProcessor> processor;
            std::unique_ptr<SettingsPanel> panel;
        };

        // A left-button mouse event on a component, as the framework's main mouse source delivers it.
        inline juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position,
                                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                                bool wasDragged = false)
        {
            // The position also serves as the mouse-down position, and the event is stamped with
            // the current time.
            return test::makeMouseEvent (target, position, mods, position, juce::Time::getCurrentTime(), wasDragged);
        }

        // Mouse handlers through the component's public interface (buttons make theirs protected).
        inline void mouseDownOn (juce::Component& c, juce::Point<float> at)
        {
            // No hit test: the event goes straight to this component, with the point in its own
            // coordinates.
            c.mouseDown (makeMouseEvent (c, at));
        }

        inline void mouseDragOn (juce::Component& c, juce::Point<float> at)
        {
            c.mouseDrag (makeMouseEvent (c, at, juce::ModifierKeys::leftButtonModifier, true));
        }

        inline void mouseUpOn (juce::Component& c, juce::Point<float> at, bool wasDragged = false)
        {
            // The release carries no modifiers because no button is down any more.
            c.mouseUp (makeMouseEvent (c, at, juce::ModifierKeys(), wasDragged));
        }

        using test::writeSnapshot;
    }
}

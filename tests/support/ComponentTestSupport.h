#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PedalMessageBox.h"
#include "services/Waiting.h"

// Helpers shared by the tests that drive real components.
namespace vevodovaru::test
{
    // Where the tests write their pictures: <build>/snapshots (test programs live in <build>/tests).
    inline juce::File snapshotFolder()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory().getParentDirectory().getChildFile ("snapshots");
        folder.createDirectory();
        return folder;
    }

    // Writes <name>.png into the snapshot folder and returns the file.
    inline juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
    {
        const auto file = snapshotFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
        return file;
    }

    inline juce::File writeSnapshot (juce::Component& component, const juce::String& name, float scale = 1.0f)
    {
        return writeSnapshot (component.createComponentSnapshot (component.getLocalBounds(), true, scale), name);
    }

    // A mouse event on a component as the framework's main mouse source delivers it.
    inline juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                            juce::Point<float> downPosition, juce::Time downTime, bool dragged)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(),
                                 downPosition, downTime, 1, dragged);
    }

    // Button::triggerClick only posts the click. This runs the message loop until the click has
    // been handled (every listener and onClick), however long a busy machine takes to get there.
    inline bool triggerClickAndWait (juce::Button& button, int limitMs = 5000)
    {
        struct Watch : juce::Button::Listener
        {
            bool clicked = false;
            void buttonClicked (juce::Button*) override { clicked = true; }
        } watch;

        button.addListener (&watch);
        button.triggerClick();
        const bool handled = waiting::dispatchUntil ([&] { return watch.clicked; }, limitMs);
        button.removeListener (&watch);
        return handled;
    }

    // Shows a window on the screen and gives it the keyboard focus, as the user's click into the
    // plug-in window does. An open menu closes itself once no window of the process has the focus
    // any more (and with no window manager the focus follows the pointer until a window takes it),
    // so tests that open real menus hold the focus this way. It may come late on a busy machine,
    // so this tries for a while; false when it never came.
    inline bool showWithFocus (juce::Component& window)
    {
        window.setWantsKeyboardFocus (true);
        window.addToDesktop (0);
        window.setVisible (true);

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            window.grabKeyboardFocus();

            if (window.hasKeyboardFocus (true))
                return true;
        }

        return false;
    }

    // The pedal's message box in front, if one is up: boxes are modal children of the pedal
    // window, found through the modal stack like the framework's own.
    inline PedalMessageBox* frontMessageBox()
    {
        auto* manager = juce::ModalComponentManager::getInstance();

        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<PedalMessageBox*> (manager->getModalComponent (i)))
                return box;

        return nullptr;
    }

    // Clicks the box's button of that text as the mouse would and waits until the box took the
    // answer (the answer may delete the box, and the button with it).
    inline bool clickBoxButton (PedalMessageBox& box, const juce::String& text, int limitMs = 5000)
    {
        auto* button = box.findButton (text);

        if (button == nullptr)
            return false;

        juce::Component::SafePointer<PedalMessageBox> watched (&box);
        button->triggerClick();
        return waiting::dispatchUntil ([&] { return watched == nullptr || ! watched->isCurrentlyModal(); }, limitMs);
    }
}

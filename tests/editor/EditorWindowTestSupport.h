/*
 * Support for the editor tests. VevodoVaruEditorTestAccess reaches the editor's private members
 * and lets a test drive its 16 ms timer by hand. The free helpers take snapshots, set the
 * first-run file, run the message loop, and close boxes and menus. MouseGesture sends synthetic
 * mouse events straight to a component, and EditorFixture ties these together. SetUp makes a
 * processor and marks its first run done; openEditor builds an editor, stops its clock and makes
 * it visible; tests then call Access::tick; TearDown closes boxes and menus before destroying the
 * editor and then the processor.
 */
#pragma once

#include "editor/VevodoVaruEditor.h"
#include "engine/VevodoVaruProcessor.h"
#include "services/Waiting.h"
#include "support/ComponentTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vevodovaru
{
    // The editor's private state and its timer, for the tests. The tests stop the real 16 ms
    // timer and tick it themselves.
    struct VevodoVaruEditorTestAccess
    {
        static void stopClock (VevodoVaruEditor& e)              { e.stopTimer(); }
        // True only when the timer runs at exactly 16 ms, so a running timer at any other interval
        // reads as false.
        static bool clockRunning (const VevodoVaruEditor& e)     { return e.isTimerRunning() && e.getTimerInterval() == 16; }

        // Calls timerCallback count times in a row on the calling thread; a count of zero or less
        // does nothing.
        static void tick (VevodoVaruEditor& e, int count = 1)
        {
            for (int i = 0; i < count; ++i)
                e.timerCallback();
        }

        static float pressAnimation (const VevodoVaruEditor& e)  { return e.pressAnimation; }
        static bool effectEngaged (const VevodoVaruEditor& e)    { return e.effectEngaged; }
        static float manualHoldSeconds (const VevodoVaruEditor& e) { return e.manualHoldSeconds; }
        static bool pongOpened (const VevodoVaruEditor& e)       { return e.pongOpened; }
        static int repaintRequests (const VevodoVaruEditor& e)   { return e.repaintRequests; }

        static juce::Slider& rateKnob (VevodoVaruEditor& e)             { return e.rateKnob; }
        static juce::Slider& depthKnob (VevodoVaruEditor& e)            { return e.depthKnob; }
        static juce::TextButton& footswitchButton (VevodoVaruEditor& e) { return e.footswitchButton; }
        static juce::TextButton& settingsButton (VevodoVaruEditor& e)   { return e.settingsButton; }
        static juce::TextButton& presetButton (VevodoVaruEditor& e)     { return e.presetButton; }
        static SettingsPanel& settingsPanel (VevodoVaruEditor& e)       { return e.settingsPanel; }
        static ManualPanel& manualPanel (VevodoVaruEditor& e)           { return e.manualPanel; }
        static PongGame& pongGame (VevodoVaruEditor& e)                 { return e.pongGame; }
        static PresetBrowser& presetBrowser (VevodoVaruEditor& e)       { return e.presetBrowser; }
        static juce::TooltipWindow& tooltipWindow (VevodoVaruEditor& e) { return e.tooltipWindow; }
        static VevodoVaruLookAndFeel& lookAndFeel (VevodoVaruEditor& e) { return e.pedalLookAndFeel; }
        static const juce::Image& backgroundImage (const VevodoVaruEditor& e) { return e.backgroundImage; }
        static const juce::Image& footswitchImage (const VevodoVaruEditor& e) { return e.footswitchImage; }

        static juce::Rectangle<float> ledDisc (const VevodoVaruEditor& e)           { return e.getLedDiscBounds(); }
        static juce::Rectangle<float> pressEllipse (const VevodoVaruEditor& e)      { return e.getPressEllipseBounds(); }
        static juce::Rectangle<float> footswitchPicture (const VevodoVaruEditor& e) { return e.getFootswitchPictureBounds(); }

        // Artwork that failed to decode.
        static void dropArtwork (VevodoVaruEditor& e)
        {
            e.backgroundImage = {};
            e.footswitchImage = {};
            // resized runs after the images are emptied, so the layout is worked out again with no
            // artwork.
            e.resized();
        }
    };
}

namespace vevodovaru::editortest
{
    using Access = VevodoVaruEditorTestAccess;

    inline juce::Image snapshot (juce::Component& component, float scale = 1.0f)
    {
        // The snapshot covers the full local bounds and includes child components.
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    using test::writeSnapshot;

    // Whether the first-run question will come up for a new editor.
    inline void setFirstRunDone (VevodoVaruProcessor& processor, bool done)
    {
        const auto file = processor.getFirstRunFile();
        // deleteRecursively removes whatever is at the path, file or folder, so the state is reset
        // before anything is written.
        file.deleteRecursively();

        if (done)
        {
            // The parent folder is created first, so the write does not fail for a missing folder;
            // a failed write fails the test from inside this helper.
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText ("{\"autoCalibrateAsked\": true}"));
        }
    }

    inline void dispatchFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    using test::frontMessageBox;
    using test::clickBoxButton;

    // Closes whatever boxes and menus a test left open, and lets their callbacks run.
    inline void dismissEverything()
    {
        // Menus go first, then every modal component is cancelled; the 30 ms of dispatching lets
        // their completion callbacks run before the editor can be destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        dispatchFor (30);
    }

    // Whether this process can open windows (boxes and menus need an X display).
    inline bool haveDisplay()
    {
        // getPrimaryDisplay returns nullptr when there is no display to open windows on.
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    // Mouse events as the framework delivers them: the component under the point (in the root's
    // coordinates) receives them in its own coordinates.
    class MouseGesture
    {
    public:
        // The target is the component at the point, which may be a child of the root or nullptr if
        // the point misses it; in that case every method does nothing.
        MouseGesture (juce::Component& rootToUse, juce::Point<int> pointInRoot)
            : root (rootToUse),
              target (root.getComponentAt (pointInRoot)),
              downPosition (positionIn (pointInRoot))
        {
        }

        // Straight at the component's centre, whatever lies in front of it.
        explicit MouseGesture (juce::Component& targetToUse)
            : root (targetToUse),
              target (&targetToUse),
              downPosition (targetToUse.getLocalBounds().getCentre().toFloat())
        {
        }

        juce::Component* getTarget() const noexcept  { return target; }

        void press()
        {
            if (target == nullptr)
                return;

            // Records the time of the press, which every later event reports as its mouse-down
            // time.
            downTime = juce::Time::getCurrentTime();
            target->mouseDown (makeEvent (downPosition, juce::ModifierKeys::leftButtonModifier, false));
        }

        void dragTo (juce::Point<int> pointInRoot)
        {
            if (target != nullptr)
                target->mouseDrag (makeEvent (positionIn (pointInRoot), juce::ModifierKeys::leftButtonModifier, true));
        }

        void release()
        {
            if (target != nullptr)
                target->mouseUp (makeEvent (downPosition, juce::ModifierKeys::leftButtonModifier, false));
        }

        void click()
        {
            press();
            release();
        }

    private:
        juce::Point<float> positionIn (juce::Point<int> pointInRoot) const
        {
            // Converts a point in the root's coordinates into the target's coordinates, or returns
            // the origin when there is no target.
            return target != nullptr ? target->getLocalPoint (&root, pointInRoot).toFloat() : juce::Point<float>();
        }

        juce::MouseEvent makeEvent (juce::Point<float> position, juce::ModifierKeys::Flags buttons, bool dragged) const
        {
            // Every event carries the press position and press time, so the target sees one
            // gesture from start to finish.
            return test::makeMouseEvent (*target, position, juce::ModifierKeys (buttons), downPosition, downTime, dragged);
        }

        // A reference, so the root must outlive the gesture.
        juce::Component& root;
        juce::Component* target;
        juce::Point<float> downPosition;
        juce::Time downTime;
    };

    // The centre of a child, in its parent's coordinates.
    inline juce::Point<int> centreOf (const juce::Component& c)
    {
        // Parent coordinates, so the result can serve as pointInRoot when the root is the child's
        // parent.
        return c.getBounds().getCentre();
    }

    // A processor and its editor with the real timer stopped; the first-run question answered
    // beforehand unless a test wants it.
    struct EditorFixture : public ::testing::Test
    {
        void SetUp() override
        {
            processor = std::make_unique<VevodoVaruProcessor>();
            // Marks the first run done, so that a new editor does not raise the first-run question
            // unless a test clears it.
            setFirstRunDone (*processor, true);
        }

        void TearDown() override
        {
            // Boxes and menus are closed while the editor still exists; the editor is destroyed
            // before the processor it was built from.
            dismissEverything();
            editor.reset();
            processor.reset();
        }

        VevodoVaruEditor& openEditor()
        {
            // Replaces any earlier editor, and stops the timer at once so that only Access::tick
            // advances it.
            editor = std::make_unique<VevodoVaruEditor> (*processor);
            Access::stopClock (*editor);
            editor->setVisible (true); // as a host shows it; hit tests skip invisible components
            return *editor;
        }

        void setParameter (const char* id, float normalised)
        {
            auto* param = processor->parameters.getParameter (id);
            // A fatal assertion here returns only from this helper, so the test goes on without
            // setting the parameter.
            ASSERT_NE (param, nullptr) << id;
            param->setValueNotifyingHost (normalised);
        }

        float plain (const char* id) const
        {
            // Reads the raw plain value, with no check that the id exists.
            return processor->parameters.getRawParameterValue (id)->load();
        }

        std::unique_ptr<VevodoVaruProcessor> processor;
        std::unique_ptr<VevodoVaruEditor> editor;
    };
}

// The question the first editor of a user profile asks: only once the editor is on screen, inside
// the pedal window, written down just before it shows, asked once, and never for an editor that
// a host creates and drops unseen. Editors go on screen here as a host puts them there, so these
// tests need an X display.

#include "EditorWindowTestSupport.h"
#include "support/XvfbDisplay.h"

#include <functional>
#include <ostream>

using namespace vevodovaru;
using namespace vevodovaru::editortest;

// Real menus, boxes and windows: on an X server of this test's own.
namespace
{
    [[maybe_unused]] const bool firstRunPromptDisplay = vevodovaru::test::XvfbDisplay::serve ("FirstRunPrompt");
    [[maybe_unused]] const bool firstRunAnswerDisplay = vevodovaru::test::XvfbDisplay::serve ("FirstRunAnswer");
}

namespace
{
    class FirstRunPrompt : public EditorFixture
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (haveDisplay()) << "the first-run question needs an X display";
            EditorFixture::SetUp();
            dismissEverything();
            setFirstRunDone (*processor, false);
        }

        // An editor as a host makes one, with the real timer running: not yet on screen.
        static std::unique_ptr<VevodoVaruEditor> makeEditor (VevodoVaruProcessor& p)
        {
            return std::make_unique<VevodoVaruEditor> (p);
        }

        // Puts it on screen in a window of its own, as a host shows it.
        static void putOnScreen (VevodoVaruEditor& e)
        {
            e.setTopLeftPosition (40, 40);
            e.addToDesktop (0);
            e.setVisible (true);
        }

        std::unique_ptr<VevodoVaruEditor> openWindow()
        {
            auto window = makeEditor (*processor);
            putOnScreen (*window);
            return window;
        }

        static PedalMessageBox* waitForBox()
        {
            waiting::dispatchUntil ([] { return frontMessageBox() != nullptr; }, 3000);
            return frontMessageBox();
        }

        // A few of the editor's ticks, and whatever they post.
        static bool boxComesUp()
        {
            dispatchFor (200);
            return frontMessageBox() != nullptr;
        }

        static void waitUntilAnswered()
        {
            waiting::dispatchUntil ([] { return frontMessageBox() == nullptr; }, 3000);
            dispatchFor (30); // the answer's callback comes after the box has left the modal stack
        }

        // Whether a popup menu's window is on the desktop.
        static bool menuIsOpen()
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu")
                    return true;

            return false;
        }

        juce::File firstRunFile() const  { return processor->getFirstRunFile(); }
    };

    struct Answer
    {
        const char* name;
        std::function<void (PedalMessageBox&, VevodoVaruEditor&)> give;
        bool calibrates;
    };

    void PrintTo (const Answer& a, std::ostream* os) { *os << a.name; }

    class FirstRunAnswer : public FirstRunPrompt,
                           public ::testing::WithParamInterface<Answer>
    {
    };

    bool pressKey (juce::Component& c, const juce::KeyPress& key)
    {
        return c.keyPressed (key);
    }
}

TEST_F (FirstRunPrompt, AnEditorThatNeverComesOnScreenNeitherAsksNorUsesTheQuestionUp)
{
    // A host that makes an editor only to learn that there is one, and drops it.
    makeEditor (*processor).reset();
    EXPECT_FALSE (boxComesUp());

    // One that keeps an editor without ever showing it in a window, or hides it again.
    {
        auto unseen = makeEditor (*processor);
        unseen->setVisible (true);
        EXPECT_FALSE (boxComesUp());

        unseen->addToDesktop (0);
        unseen->setVisible (false);
        EXPECT_FALSE (boxComesUp());
    }

    EXPECT_FALSE (firstRunFile().exists());
    EXPECT_TRUE (processor->isFirstRun());
}

TEST_F (FirstRunPrompt, AsksInsideThePedalWindowOnceItIsOnScreenAndOnlyOnce)
{
    auto window = makeEditor (*processor);
    EXPECT_FALSE (boxComesUp());
    EXPECT_FALSE (firstRunFile().exists());

    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    putOnScreen (*window);
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);

    // Written just before the question showed.
    EXPECT_EQ (firstRunFile().loadFileAsString(), "{\"autoCalibrateAsked\": true}");
    EXPECT_FALSE (processor->isFirstRun());

    EXPECT_EQ (box->getName(), "Welcome to Orn-Vesk");
    EXPECT_EQ (box->getMessage(), "Auto-calibrate to ensure proper gain staging!");
    EXPECT_EQ (box->getIconType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (box->getButtonTexts(), juce::StringArray ({ "Auto-Calibrate", "Not Now" }));

    // A modal child of the editor over all of it, its panel centred on the artwork; no window of
    // its own comes up.
    EXPECT_EQ (box->getParentComponent(), window.get());
    EXPECT_FALSE (box->isOnDesktop());
    EXPECT_TRUE (box->isShowing());
    EXPECT_TRUE (box->isCurrentlyModal());
    EXPECT_EQ (box->getBounds(), window->getLocalBounds());
    EXPECT_EQ (box->getPanelBounds().getCentre(), window->getImageBounds().getCentre().roundToInt());
    EXPECT_TRUE (window->getLocalBounds().contains (box->getPanelBounds()));
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1); // the editor's own
    writeSnapshot (*window, "first-run-prompt");

    // The pedal under it takes no clicks while it is up.
    EXPECT_TRUE (Access::footswitchButton (*window).isCurrentlyBlockedByAnotherModalComponent());

    ASSERT_TRUE (clickBoxButton (*box, "Not Now"));
    waitUntilAnswered();
    EXPECT_EQ (window->getIndexOfChildComponent (box), -1);

    // Another editor, of this instance or another one, does not ask again.
    window.reset();
    auto second = openWindow();
    EXPECT_FALSE (boxComesUp());

    VevodoVaruProcessor otherInstance;
    auto third = makeEditor (otherInstance);
    putOnScreen (*third);
    EXPECT_FALSE (boxComesUp());
}

TEST_F (FirstRunPrompt, OfTwoEditorsOpenedUnseenOnlyTheFirstShownAsks)
{
    VevodoVaruProcessor otherInstance;
    auto first = makeEditor (*processor);
    auto second = makeEditor (otherInstance);
    EXPECT_FALSE (boxComesUp());

    putOnScreen (*second);
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), second.get());
    pressKey (*box, juce::KeyPress (juce::KeyPress::escapeKey));
    waitUntilAnswered();

    putOnScreen (*first);
    EXPECT_FALSE (boxComesUp());
}

TEST_P (FirstRunAnswer, AutoCalibrateOpensTheSettingsAndThePickerAnythingElseNothing)
{
    const auto& answer = GetParam();
    auto window = openWindow();
    auto& settings = Access::settingsPanel (*window);

    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    answer.give (*box, *window);

    // The picker is a popup menu at the panel's Auto-Calibrate button; an answer that must not
    // open it gets time to do so.
    bool menuSeen = false;
    const auto lookForMenu = [&]
    {
        menuSeen = menuSeen || menuIsOpen();
        return frontMessageBox() == nullptr && (menuSeen || ! answer.calibrates);
    };
    EXPECT_TRUE (waiting::dispatchUntil (lookForMenu, 3000));

    for (int slice = 0; slice < 20 && ! answer.calibrates; ++slice)
    {
        dispatchFor (10);
        lookForMenu();
    }

    EXPECT_EQ (frontMessageBox(), nullptr);
    EXPECT_EQ (settings.isVisible(), answer.calibrates);
    EXPECT_EQ (window->getChildren().getLast() == &settings, answer.calibrates);
    EXPECT_EQ (menuSeen, answer.calibrates);
    juce::PopupMenu::dismissAllActiveMenus();
}

INSTANTIATE_TEST_SUITE_P (
    Answers, FirstRunAnswer,
    ::testing::Values (Answer { "AutoCalibrateButton", [] (PedalMessageBox& box, VevodoVaruEditor&) { clickBoxButton (box, "Auto-Calibrate"); }, true },
                       Answer { "ReturnKey", [] (PedalMessageBox& box, VevodoVaruEditor&) { pressKey (box, juce::KeyPress (juce::KeyPress::returnKey)); }, true },
                       Answer { "NotNowButton", [] (PedalMessageBox& box, VevodoVaruEditor&) { clickBoxButton (box, "Not Now"); }, false },
                       Answer { "EscapeKey", [] (PedalMessageBox& box, VevodoVaruEditor&) { pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
                       Answer { "Dismissed", [] (PedalMessageBox&, VevodoVaruEditor&) { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); }, false },
                       Answer { "WindowHidden", [] (PedalMessageBox&, VevodoVaruEditor& e) { e.setVisible (false); }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (FirstRunPrompt, FolderNamedLikeTheFileAsksEveryTime)
{
    ASSERT_TRUE (firstRunFile().createDirectory());

    for (int opening = 0; opening < 2; ++opening)
    {
        auto window = openWindow();
        auto* box = waitForBox();
        ASSERT_NE (box, nullptr) << "opening " << opening;

        // The write cannot replace a folder: still a first run.
        EXPECT_TRUE (firstRunFile().isDirectory());
        EXPECT_TRUE (processor->isFirstRun());

        pressKey (*box, juce::KeyPress (juce::KeyPress::escapeKey));
        waitUntilAnswered();
    }
}

TEST_F (FirstRunPrompt, ExistingFileOfAnyContentMeansAsked)
{
    const juce::MemoryBlock contents[] {
        {},
        { "not json", 8 },
        { "{\"autoCalibrateAsked\": false}", 29 },
        { "\xff\xfe\x00\x01", 4 },
    };

    for (const auto& content : contents)
    {
        ASSERT_TRUE (firstRunFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (firstRunFile().deleteFile());
        // (replaceWithData deletes the file for no bytes)
        ASSERT_TRUE (content.isEmpty() ? firstRunFile().create().wasOk()
                                       : firstRunFile().replaceWithData (content.getData(), content.getSize()));
        ASSERT_TRUE (firstRunFile().existsAsFile());

        auto window = openWindow();
        EXPECT_FALSE (boxComesUp()) << content.toString();

        // Never read, never rewritten.
        juce::MemoryBlock after;
        ASSERT_TRUE (firstRunFile().loadFileAsData (after));
        EXPECT_EQ (after, content);
        dismissEverything();
    }
}

TEST_F (FirstRunPrompt, EditorClosedWhileAskingTakesTheBoxAlongAndTheAnswerIsIgnored)
{
    auto window = openWindow();
    juce::Component::SafePointer<PedalMessageBox> box (waitForBox());
    ASSERT_NE (box, nullptr);
    auto* autoCalibrate = box->findButton ("Auto-Calibrate");
    ASSERT_NE (autoCalibrate, nullptr);

    // A click already on its way when the host closes the window.
    autoCalibrate->triggerClick();
    window.reset();
    EXPECT_EQ (box, nullptr);
    waitUntilAnswered();

    EXPECT_EQ (frontMessageBox(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // Asked: it does not come again.
    auto next = openWindow();
    EXPECT_FALSE (boxComesUp());
}

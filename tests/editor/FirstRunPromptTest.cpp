// The question the first editor of a user profile asks: written down before it is shown, asked
// once, never shown for an editor that is gone. The box is a real alert window, so these tests
// need an X display (run them under xvfb-run).

#include "EditorWindowTestSupport.h"

#include <functional>
#include <ostream>

using namespace vevodovaru;
using namespace vevodovaru::editortest;

namespace
{
    class FirstRunPrompt : public EditorFixture
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (haveDisplay()) << "the first-run box needs an X display: run under xvfb-run -a";
            EditorFixture::SetUp();
            dismissEverything();
            setFirstRunDone (*processor, false);
        }

        // An editor as a host opens one, with the real timer left running.
        std::unique_ptr<VevodoVaruEditor> openWindow()
        {
            auto window = std::make_unique<VevodoVaruEditor> (*processor);
            window->setVisible (true);
            return window;
        }

        static juce::AlertWindow* waitForBox()
        {
            waiting::dispatchUntil ([] { return frontAlertWindow() != nullptr; }, 3000);
            return frontAlertWindow();
        }

        static bool boxComesUp()
        {
            dispatchFor (200);
            return frontAlertWindow() != nullptr;
        }

        static void waitUntilAnswered()
        {
            // (The calibration picker that an answer may open is a modal menu.)
            waiting::dispatchUntil ([] { return frontAlertWindow() == nullptr; }, 3000);
            dispatchFor (30); // the answer's callback comes after the box has gone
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

        static juce::StringArray buttonTexts (juce::AlertWindow& box)
        {
            juce::StringArray texts;
            for (auto* child : box.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    texts.add (button->getButtonText());
            return texts;
        }

        juce::File firstRunFile() const  { return processor->getFirstRunFile(); }
    };

    struct Answer
    {
        const char* name;
        std::function<void (juce::AlertWindow&)> give;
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

TEST_F (FirstRunPrompt, FileIsWrittenBeforeTheBoxAndTheBoxComesOnce)
{
    ASSERT_TRUE (processor->isFirstRun());

    auto window = openWindow();

    // Written before the constructor returned; the box only comes once the message loop runs.
    EXPECT_TRUE (firstRunFile().existsAsFile());
    EXPECT_EQ (firstRunFile().loadFileAsString(), "{\"autoCalibrateAsked\": true}");
    EXPECT_FALSE (processor->isFirstRun());
    EXPECT_EQ (frontAlertWindow(), nullptr);

    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Welcome to Orn-Vesk");
    EXPECT_EQ (box->getDescription(), "Welcome to Orn-Vesk. Auto-calibrate to ensure proper gain staging!");
    EXPECT_EQ (buttonTexts (*box), juce::StringArray ({ "Auto-Calibrate", "Not Now" }));

    // Its own window on the desktop, not a child of the editor.
    EXPECT_EQ (box->getParentComponent(), nullptr);
    EXPECT_TRUE (box->isOnDesktop());
    EXPECT_FALSE (window->isParentOf (box));
    writeSnapshot (*box, "first-run-prompt");

    box->triggerButtonClick ("Not Now");
    waitUntilAnswered();

    // Another editor, in this instance or another one, does not ask again.
    window.reset();
    auto second = openWindow();
    EXPECT_FALSE (boxComesUp());

    VevodoVaruProcessor otherInstance;
    VevodoVaruEditor third (otherInstance);
    EXPECT_FALSE (boxComesUp());
}

TEST_P (FirstRunAnswer, AutoCalibrateOpensTheSettingsAndThePickerNotNowNothing)
{
    const auto& answer = GetParam();
    auto window = openWindow();
    auto& settings = Access::settingsPanel (*window);

    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);
    answer.give (*box);

    // The picker is a popup menu at the panel's Auto-Calibrate button. Another program taking the
    // focus of a shared display closes such a menu at once, so it is looked for while the answer
    // is handled rather than afterwards; an answer that must not open it gets time to do so.
    bool menuSeen = false;
    const auto lookForMenu = [&]
    {
        menuSeen = menuSeen || menuIsOpen();
        return frontAlertWindow() == nullptr && (menuSeen || ! answer.calibrates);
    };
    EXPECT_TRUE (waiting::dispatchUntil (lookForMenu, 3000));

    for (int slice = 0; slice < 20 && ! answer.calibrates; ++slice)
    {
        dispatchFor (10);
        lookForMenu();
    }

    EXPECT_EQ (frontAlertWindow(), nullptr);
    EXPECT_EQ (settings.isVisible(), answer.calibrates);
    EXPECT_EQ (window->getChildren().getLast() == &settings, answer.calibrates);
    EXPECT_EQ (menuSeen, answer.calibrates);
    juce::PopupMenu::dismissAllActiveMenus();
}

INSTANTIATE_TEST_SUITE_P (
    Answers, FirstRunAnswer,
    ::testing::Values (Answer { "AutoCalibrateButton", [] (juce::AlertWindow& box) { box.triggerButtonClick ("Auto-Calibrate"); }, true },
                       Answer { "ReturnKey", [] (juce::AlertWindow& box) { pressKey (box, juce::KeyPress (juce::KeyPress::returnKey)); }, true },
                       Answer { "NotNowButton", [] (juce::AlertWindow& box) { box.triggerButtonClick ("Not Now"); }, false },
                       Answer { "EscapeKey", [] (juce::AlertWindow& box) { pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
                       Answer { "Dismissed", [] (juce::AlertWindow&) { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (FirstRunPrompt, FolderNamedLikeTheFileAsksEveryTime)
{
    ASSERT_TRUE (firstRunFile().createDirectory());

    for (int opening = 0; opening < 2; ++opening)
    {
        auto window = openWindow();

        // The write cannot replace a folder: still a first run.
        EXPECT_TRUE (firstRunFile().isDirectory());
        EXPECT_TRUE (processor->isFirstRun());

        auto* box = waitForBox();
        ASSERT_NE (box, nullptr) << "opening " << opening;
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

TEST_F (FirstRunPrompt, EditorClosedAtOnceLeavesNoBoxNowOrLater)
{
    openWindow().reset();

    // The posted call finds the editor gone.
    EXPECT_FALSE (boxComesUp());
    EXPECT_TRUE (firstRunFile().existsAsFile());

    auto window = openWindow();
    EXPECT_FALSE (boxComesUp());
}

TEST_F (FirstRunPrompt, AnswerAfterTheEditorClosedIsIgnored)
{
    auto window = openWindow();
    auto* box = waitForBox();
    ASSERT_NE (box, nullptr);

    window.reset();
    box->triggerButtonClick ("Auto-Calibrate");
    waitUntilAnswered();

    EXPECT_EQ (frontAlertWindow(), nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

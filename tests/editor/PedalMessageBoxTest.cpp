// The pedal's message box: the framework's buttons, results and keys, a modal child over its
// parent, the first answer only, and nothing once it has gone.

#include "support/ComponentTestSupport.h"

#include <optional>
#include <vector>

using namespace vevodovaru;
using namespace vevodovaru::test;

namespace
{
    // Lets the framework deliver deferred work, the boxes' answers and deletions, before a test
    // checks them; 30 ms by default.
    void runMessageLoop (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // One keyboard case: name becomes the test's name, buttons are given in order, key is pressed
    // once, and result is the answer expected from it.
    struct KeyCase
    {
        const char* name;
        std::vector<const char*> buttons;
        juce::KeyPress key;
        std::optional<int> result; // none: the key is not the box's
    };

    // Builds framework message box options with a title, a message and one button per text, in
    // order; an empty list gives a box with no buttons.
    juce::MessageBoxOptions optionsWith (const std::vector<const char*>& buttons)
    {
        auto options = juce::MessageBoxOptions().withTitle ("Title").withMessage ("Message");

        for (const auto* text : buttons)
            options = options.withButton (text);

        return options;
    }

    class PedalMessageBoxTest : public ::testing::Test
    {
    protected:
        // The parent gets the editor's size so that the bounds checks have a real area to cover.
        void SetUp() override   { parent.setSize (360, 649); }

        // Cancels any box still modal and runs the loop so that pending answers and deletions
        // finish before the fixture's members are destroyed.
        void TearDown() override
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            runMessageLoop();
        }

        // Shows a box over the parent; results land in `results`, and the box is deleted then.
        void show (std::unique_ptr<PedalMessageBox> newBox)
        {
            box = std::move (newBox);
            // The callback records the answer and then deletes the box, so a test must not touch
            // box once the loop has delivered an answer; results keeps every delivery, so a second
            // answer would show.
            box->show (parent, [this] (int result)
            {
                results.push_back (result);
                box.reset();
            });
        }

        // A plain component, never put on the desktop, which the box must cover as a child.
        juce::Component parent;
        std::unique_ptr<PedalMessageBox> box;
        std::vector<int> results;
    };

    class PedalMessageBoxKeys : public PedalMessageBoxTest,
                                public ::testing::WithParamInterface<KeyCase>
    {
    };

    // Prints the case's name, so failures name the case rather than dumping its bytes.
    void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.name; }
}

TEST_P (PedalMessageBoxKeys, KeysGiveTheFrameworksResults)
{
    const auto& c = GetParam();
    show (std::make_unique<PedalMessageBox> (optionsWith (c.buttons)));

    // keyPressed must return true exactly for the keys that have an answer; the answer itself only
    // arrives once the loop runs.
    EXPECT_EQ (box->keyPressed (c.key), c.result.has_value());
    runMessageLoop();

    if (c.result.has_value())
        EXPECT_EQ (results, std::vector<int> { *c.result });
    else
        EXPECT_TRUE (results.empty());
}

// The answers follow the framework's numbering: with one button or none the answer is 0; with two,
// the first button gives 1 and the last 0, so Return gives 1, Escape gives 0, a letter gives its
// button's number, and a letter two buttons share picks the first.
INSTANTIATE_TEST_SUITE_P (
    Cases, PedalMessageBoxKeys,
    ::testing::Values (KeyCase { "OneButtonReturn", { "OK" }, juce::KeyPress (juce::KeyPress::returnKey), 0 },
                       KeyCase { "OneButtonEscape", { "OK" }, juce::KeyPress (juce::KeyPress::escapeKey), 0 },
                       KeyCase { "NoButtonIsOk", {}, juce::KeyPress (juce::KeyPress::escapeKey), 0 },
                       KeyCase { "TwoReturnIsFirst", { "Auto-Calibrate", "Not Now" }, juce::KeyPress (juce::KeyPress::returnKey), 1 },
                       KeyCase { "TwoEscapeIsSecond", { "Auto-Calibrate", "Not Now" }, juce::KeyPress (juce::KeyPress::escapeKey), 0 },
                       KeyCase { "FirstLetter", { "Auto-Calibrate", "Not Now" }, juce::KeyPress ('a', 0, 0), 1 },
                       KeyCase { "SecondLetter", { "Auto-Calibrate", "Not Now" }, juce::KeyPress ('n', 0, 0), 0 },
                       KeyCase { "SharedInitialIsTheFirsts", { "Save", "Skip" }, juce::KeyPress ('s', 0, 0), 1 },
                       KeyCase { "OtherKeysPass", { "Auto-Calibrate", "Not Now" }, juce::KeyPress ('x', 0, 0), std::nullopt },
                       KeyCase { "SpaceIsNoAnswer", { "Auto-Calibrate", "Not Now" }, juce::KeyPress (juce::KeyPress::spaceKey), std::nullopt }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PedalMessageBoxTest, ModalChildOverTheWholeParentWithItsPanelCentred)
{
    juce::TextButton underneath ("under");
    underneath.setBounds (10, 10, 50, 20);
    parent.addAndMakeVisible (underneath);

    show (std::make_unique<PedalMessageBox> (optionsWith ({ "Auto-Calibrate", "Not Now" })));

    EXPECT_EQ (box->getParentComponent(), &parent);
    EXPECT_FALSE (box->isOnDesktop());
    EXPECT_TRUE (box->isCurrentlyModal());
    // The box covers the whole parent, and its 320-wide panel sits centred in it.
    EXPECT_EQ (box->getBounds(), parent.getLocalBounds());
    EXPECT_EQ (box->getPanelBounds().getCentre(), parent.getLocalBounds().getCentre());
    EXPECT_EQ (box->getPanelBounds().getWidth(), 320);
    // The button under the box must be blocked, so clicks cannot reach the parent while the box
    // waits.
    EXPECT_TRUE (underneath.isCurrentlyBlockedByAnotherModalComponent());

    // The buttons sit inside the panel, left to right in the order given.
    auto* first = box->findButton ("Auto-Calibrate");
    auto* second = box->findButton ("Not Now");
    ASSERT_TRUE (first != nullptr && second != nullptr);
    EXPECT_TRUE (box->getPanelBounds().contains (first->getBounds()));
    EXPECT_TRUE (box->getPanelBounds().contains (second->getBounds()));
    // The first button's right edge lies left of the second's left edge, so they neither overlap
    // nor swap.
    EXPECT_LT (first->getRight(), second->getX());

    // It follows its parent's size; on a parent too small the panel shrinks with it.
    parent.setSize (200, 100);
    EXPECT_EQ (box->getBounds(), parent.getLocalBounds());
    // On a 200 x 100 parent, narrower than the usual 320 panel, the panel must still fit inside.
    EXPECT_TRUE (parent.getLocalBounds().contains (box->getPanelBounds()));
}

TEST_F (PedalMessageBoxTest, OnlyTheFirstAnswerCounts)
{
    show (std::make_unique<PedalMessageBox> (optionsWith ({ "Auto-Calibrate", "Not Now" })));

    // Escape answers 0 first; the click and Return that follow before the loop runs must add
    // nothing.
    box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    box->findButton ("Auto-Calibrate")->triggerClick();
    box->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoop();

    EXPECT_EQ (results, std::vector<int> { 0 });
    // The answer's callback deleted the box, and the deletion also removed it from the parent.
    EXPECT_EQ (box, nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (PedalMessageBoxTest, ABoxDeletedBeforeTheAnswerArrivesAnswersNothing)
{
    show (std::make_unique<PedalMessageBox> (optionsWith ({ "OK" })));
    box->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    box.reset(); // its owner goes before the answer is delivered
    runMessageLoop();

    // Deleting the box drops the answer it had queued, and it leaves neither a modal entry nor a
    // child behind.
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (parent.getNumChildComponents(), 0);

    // And one deleted while it waits.
    show (std::make_unique<PedalMessageBox> (optionsWith ({ "OK" })));
    // A box deleted with no key pressed must likewise give no answer and end its modal state.
    box.reset();
    runMessageLoop();
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (PedalMessageBoxTest, ExplicitButtonsKeepTheirOwnResultsAndKeys)
{
    // As the preset deletion asks: the safe answer takes both keys, the other only a click.
    show (std::make_unique<PedalMessageBox> (juce::MessageBoxIconType::WarningIcon, "Delete Preset", "Sure?",
                                             std::vector<PedalMessageBox::Button> {
                                                 { "Cancel", 0, { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey) } },
                                                 { "Delete", 1, {} } }));
    // Explicit buttons bring only their own keys: "Delete" has none, so its initial does nothing,
    // while Escape belongs to "Cancel" and answers 0.
    EXPECT_FALSE (box->keyPressed (juce::KeyPress ('d', 0, 0)));
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    runMessageLoop();
    EXPECT_EQ (results, std::vector<int> { 0 });
}

// The pedal window: layout over the artwork, painting, the footswitch's press animation, the
// LED, the panels and the long press that opens the game. Controls are driven through the
// framework's mouse events and the editor's own timer callback, ticked by the test.

#include "EditorWindowTestSupport.h"
#include "PresetTestSupport.h"
#include "SettingsPanelTestSupport.h"

#include "BinaryData.h"
#include "platform/JuceCompat.h"
#include "support/XvfbDisplay.h"

#include <cmath>
#include <ostream>

using namespace vevodovaru;
using namespace vevodovaru::editortest;

// Real menus, boxes and windows: on an X server of this test's own.
namespace
{
    [[maybe_unused]] const bool editorWindowDisplay = vevodovaru::test::XvfbDisplay::serve ("EditorWindow");
}

namespace
{
    using Rect = juce::Rectangle<int>;
    using RectF = juce::Rectangle<float>;

    void expectNear (const RectF& actual, const RectF& expected, const char* what, float tolerance = 2.0e-3f)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << what;
        EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << what;
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << what;
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << what;
    }

    float brightness (juce::Colour c)
    {
        return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f;
    }

    juce::String gear()
    {
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\x99"));
    }

    struct LayoutCase
    {
        const char* name;
        int width, height;
        RectF image;
        Rect rateKnob, depthKnob, footswitch, settingsButton, presetButton;
        RectF ledDisc, pressEllipse, footswitchPicture;
    };

    void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

    // At 606 x 1092 one window pixel is one artwork pixel; 360 x 649 is the window's own size;
    // at 400 x 649 the height limits the artwork and margins appear left and right.
    const LayoutCase layoutCases[] {
        { "Window360x649", 360, 649, { 0.0f, 0.1436f, 360.0f, 648.713f },
          { 36, 39, 105, 105 }, { 219, 39, 105, 105 }, { 91, 402, 178, 178 }, { 326, 8, 26, 26 }, { 125, 8, 110, 26 },
          { 170.49506f, 80.34158f, 19.0099f, 19.0099f }, { 99.11287f, 429.74359f, 161.77426f, 123.37425f },
          { 92.07921f, 421.3317f, 175.84158f, 140.19801f } },
        { "Artwork606x1092", 606, 1092, { 0.0f, 0.0f, 606.0f, 1092.0f },
          { 60, 65, 176, 176 }, { 368, 65, 176, 176 }, { 153, 677, 300, 300 }, { 572, 8, 26, 26 }, { 248, 8, 110, 26 },
          { 287.0f, 135.0f, 32.0f, 32.0f }, { 166.84f, 723.16f, 272.32f, 207.68f }, { 155.0f, 709.0f, 296.0f, 236.0f } },
        { "Wide400x649", 400, 649, { 19.92f, 0.0f, 360.16f, 649.0f },
          { 56, 39, 105, 105 }, { 239, 39, 105, 105 }, { 111, 402, 178, 178 }, { 366, 8, 26, 26 }, { 145, 8, 110, 26 },
          { 190.49084f, 80.23351f, 19.01831f, 19.01831f }, { 119.07707f, 429.7901f, 161.84586f, 123.42886f },
          { 112.0403f, 421.37451f, 175.9194f, 140.26007f } },
    };

    // The settings panel's own Close (it has no component ID).
    juce::Button* closeButtonOf (SettingsPanel& panel)
    {
        for (auto* child : panel.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Close")
                return button;
        return nullptr;
    }

    // A child's centre in the editor's coordinates, where a click on it lands.
    juce::Point<int> centreInEditor (VevodoVaruEditor& e, juce::Component& c)
    {
        return e.getLocalPoint (c.getParentComponent(), c.getBounds().getCentre());
    }

    class EditorLayout : public EditorFixture,
                         public ::testing::WithParamInterface<LayoutCase>
    {
    };
}

TEST_P (EditorLayout, PartsLieOverThePaintedOnes)
{
    const auto& c = GetParam();
    auto& e = openEditor();
    e.setSize (c.width, c.height);

    expectNear (e.getImageBounds(), c.image, "image bounds", 1.0e-3f);
    EXPECT_EQ (Access::rateKnob (e).getBounds(), c.rateKnob);
    EXPECT_EQ (Access::depthKnob (e).getBounds(), c.depthKnob);
    EXPECT_EQ (Access::footswitchButton (e).getBounds(), c.footswitch);
    EXPECT_EQ (Access::settingsButton (e).getBounds(), c.settingsButton);
    EXPECT_EQ (Access::presetButton (e).getBounds(), c.presetButton);

    for (juce::Component* panel : { (juce::Component*) &Access::settingsPanel (e), (juce::Component*) &Access::manualPanel (e),
                                    (juce::Component*) &Access::pongGame (e) })
        EXPECT_EQ (panel->getBounds(), Rect (0, 0, c.width, c.height)) << panel->getComponentID();

    expectNear (Access::ledDisc (e), c.ledDisc, "LED disc");
    expectNear (Access::pressEllipse (e), c.pressEllipse, "press ellipse");
    expectNear (Access::footswitchPicture (e), c.footswitchPicture, "footswitch picture");

    // The knobs sweep 288 degrees from lower left over the top to lower right, set on every layout.
    for (auto* knob : { &Access::rateKnob (e), &Access::depthKnob (e) })
    {
        const auto rotary = knob->getRotaryParameters();
        EXPECT_NEAR (rotary.startAngleRadians, 3.7699115f, 1.0e-6f);
        EXPECT_NEAR (rotary.endAngleRadians, 8.796459f, 1.0e-6f);
        EXPECT_TRUE (rotary.stopAtEnd);
    }

    // A click on the middle of the painted footswitch lands on the footswitch button.
    EXPECT_EQ (e.getComponentAt (c.footswitch.getCentre()), &Access::footswitchButton (e));
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorLayout, ::testing::ValuesIn (layoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

using EditorWindow = EditorFixture;

TEST_F (EditorWindow, StartsAsThePedalWithHiddenPanels)
{
    VevodoVaruEditor e (*processor);
    e.setVisible (true);

    EXPECT_EQ (e.getWidth(), 360);
    EXPECT_EQ (e.getHeight(), 649);
    EXPECT_FALSE (e.isResizable());
    EXPECT_TRUE (Access::clockRunning (e));
    EXPECT_TRUE (Access::effectEngaged (e));
    EXPECT_EQ (Access::pressAnimation (e), 0.0f);
    EXPECT_EQ (Access::manualHoldSeconds (e), 0.0f);
    EXPECT_FALSE (Access::pongOpened (e));

    // The artwork decoded once for every editor of the process.
    ASSERT_TRUE (Access::backgroundImage (e).isValid());
    EXPECT_EQ (Access::backgroundImage (e).getWidth(), 606);
    EXPECT_EQ (Access::backgroundImage (e).getHeight(), 1092);
    EXPECT_EQ (Access::footswitchImage (e).getBounds(), Rect (0, 0, 296, 236));
    {
        VevodoVaruEditor second (*processor);
        EXPECT_EQ (Access::backgroundImage (second).getPixelData(), Access::backgroundImage (e).getPixelData());
    }

    // Back to front, as a click finds them.
    std::vector<juce::Component*> expectedOrder { &Access::rateKnob (e), &Access::depthKnob (e), &Access::footswitchButton (e),
                                                  &Access::presetButton (e), &Access::settingsButton (e), &Access::settingsPanel (e),
                                                  &Access::manualPanel (e), &Access::pongGame (e) };
    std::vector<juce::Component*> children;
    for (auto* child : e.getChildren())
        children.push_back (child);
    EXPECT_EQ (children, expectedOrder);

    EXPECT_EQ (Access::settingsPanel (e).getComponentID(), "settingsPanel");
    EXPECT_EQ (Access::manualPanel (e).getComponentID(), "manualPanel");
    EXPECT_EQ (Access::pongGame (e).getComponentID(), "pongGame");
    for (auto* panel : { expectedOrder[5], expectedOrder[6], expectedOrder[7] })
        EXPECT_FALSE (panel->isVisible()) << panel->getComponentID();

    auto& settings = Access::settingsButton (e);
    auto& presets = Access::presetButton (e);
    EXPECT_EQ (settings.getButtonText(), gear());
    EXPECT_EQ (settings.getName(), gear());
    EXPECT_EQ (settings.getButtonText().toStdString(), "\xe2\x9a\x99");
    EXPECT_EQ (settings.getComponentID(), "settingsButton");
    EXPECT_EQ (presets.getButtonText(), "PRESETS");
    EXPECT_EQ (presets.getName(), "PRESETS");
    EXPECT_EQ (presets.getComponentID(), "presetButton");
    for (auto* button : { &settings, &presets })
    {
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0x66000000));
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xccffffff));
    }

    for (auto* knob : { &Access::rateKnob (e), &Access::depthKnob (e) })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_FALSE (knob->getWantsKeyboardFocus());
        EXPECT_FALSE (knob->isOpaque());
        EXPECT_EQ (&knob->getLookAndFeel(), &Access::lookAndFeel (e));
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0x00000000));
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x00000000));
    }

    auto& footswitch = Access::footswitchButton (e);
    EXPECT_TRUE (footswitch.getButtonText().isEmpty());
    EXPECT_TRUE (footswitch.getClickingTogglesState());
    EXPECT_FALSE (footswitch.getWantsKeyboardFocus());
    EXPECT_FALSE (footswitch.getToggleState());
    EXPECT_EQ (&footswitch.getLookAndFeel(), &Access::lookAndFeel (e));
    EXPECT_EQ (footswitch.findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));
    EXPECT_EQ (footswitch.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0x00000000));
}

TEST_F (EditorWindow, KnobsFollowTheParametersAndNameTheirValues)
{
    auto& e = openEditor();
    auto& rate = Access::rateKnob (e);
    auto& depth = Access::depthKnob (e);

    // The attachments bring the parameters' ranges and values.
    EXPECT_NEAR (rate.getMinimum(), 0.3, 1.0e-6);
    EXPECT_NEAR (rate.getMaximum(), 3.0, 1.0e-6);
    EXPECT_NEAR (rate.getValue(), 1.0, 1.0e-6);
    EXPECT_NEAR (depth.getValue(), 0.5, 1.0e-6);
    EXPECT_EQ (rate.getTooltip(), "1.00");
    EXPECT_EQ (depth.getTooltip(), "0.500");

    // The host moves a parameter: the knob follows at once and its tip on the next tick.
    setParameter ("rate", 0.6f);
    EXPECT_NEAR (rate.getValue(), 1.27, 1.0e-4);
    EXPECT_EQ (rate.getTooltip(), "1.00");
    Access::tick (e);
    EXPECT_EQ (rate.getTooltip(), "1.27");

    // Turning a knob writes the parameter and repaints the pedal.
    const int before = Access::repaintRequests (e);
    depth.setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (plain ("depth"), 0.25f, 1.0e-6f);
    EXPECT_GT (Access::repaintRequests (e), before);
    Access::tick (e);
    EXPECT_EQ (depth.getTooltip(), "0.250");
}

TEST_F (EditorWindow, HeldFootswitchSinksThenSettlesAndSpringsBackWhenReleased)
{
    auto& e = openEditor();
    MouseGesture press (e, { 180, 491 });
    ASSERT_EQ (press.getTarget(), &Access::footswitchButton (e));

    press.press();
    ASSERT_EQ (Access::footswitchButton (e).getState(), juce::Button::buttonDown);

    const float down[] { 0.38f, 0.6156f, 0.76167f, 0.85224f, 0.90839f, 0.9432f, 0.96478f, 0.97817f, 0.98646f, 0.99161f };
    for (size_t i = 0; i < std::size (down); ++i)
    {
        const int repaints = Access::repaintRequests (e);
        Access::tick (e);
        EXPECT_NEAR (Access::pressAnimation (e), down[i], 1.0e-5f) << "tick " << i + 1;
        EXPECT_EQ (Access::repaintRequests (e), repaints + 1) << "tick " << i + 1;
    }

    // Held on: the next step would be below 0.004, so the picture rests and nothing repaints.
    const int settledRepaints = Access::repaintRequests (e);
    Access::tick (e, 30);
    EXPECT_NEAR (Access::pressAnimation (e), 0.99161f, 1.0e-5f);
    EXPECT_EQ (Access::repaintRequests (e), settledRepaints);

    // Holding only animates; the release is the click that flips the parameter.
    EXPECT_EQ (plain ("footswitch"), 0.0f);
    press.release();
    EXPECT_EQ (plain ("footswitch"), 1.0f);
    EXPECT_TRUE (Access::footswitchButton (e).getToggleState());

    const float up[] { 0.6148f, 0.38117f, 0.23633f, 0.14652f, 0.09084f, 0.05632f, 0.03492f, 0.02165f };
    for (size_t i = 0; i < std::size (up); ++i)
    {
        Access::tick (e);
        EXPECT_NEAR (Access::pressAnimation (e), up[i], 1.0e-5f) << "tick " << i + 1;
    }

    Access::tick (e);
    EXPECT_EQ (Access::pressAnimation (e), 0.0f);

    const int restingRepaints = Access::repaintRequests (e);
    Access::tick (e, 10);
    EXPECT_EQ (Access::repaintRequests (e), restingRepaints);
}

TEST_F (EditorWindow, QuickClickFlipsTheFootswitchAndTheLedFollowsOnTheNextTick)
{
    auto& e = openEditor();
    Access::tick (e);
    const int repaints = Access::repaintRequests (e);

    // Down and up between two ticks: the parameter flips, no press is ever shown.
    MouseGesture (e, { 180, 491 }).click();
    EXPECT_EQ (plain ("footswitch"), 1.0f);
    EXPECT_TRUE (Access::effectEngaged (e));

    Access::tick (e);
    EXPECT_FALSE (Access::effectEngaged (e));
    EXPECT_EQ (Access::pressAnimation (e), 0.0f);
    EXPECT_EQ (Access::repaintRequests (e), repaints + 1);

    MouseGesture (e, { 180, 491 }).click();
    EXPECT_EQ (plain ("footswitch"), 0.0f);
    Access::tick (e);
    EXPECT_TRUE (Access::effectEngaged (e));
}

TEST_F (EditorWindow, LedFollowsABypassSetByTheHostWithinOneTick)
{
    // Already bypassed when the editor opens: the LED starts lit and the first tick darkens it.
    setParameter ("footswitch", 1.0f);
    auto& e = openEditor();
    EXPECT_TRUE (Access::effectEngaged (e));
    EXPECT_TRUE (Access::footswitchButton (e).getToggleState());

    Access::tick (e);
    EXPECT_FALSE (Access::effectEngaged (e));

    const int repaints = Access::repaintRequests (e);
    setParameter ("footswitch", 0.0f);
    EXPECT_FALSE (Access::footswitchButton (e).getToggleState());
    Access::tick (e);
    EXPECT_TRUE (Access::effectEngaged (e));
    EXPECT_EQ (Access::repaintRequests (e), repaints + 1);

    // Nothing changed: no repaint.
    Access::tick (e, 5);
    EXPECT_EQ (Access::repaintRequests (e), repaints + 1);
}

TEST_F (EditorWindow, PaintsArtworkLedPressAndMargins)
{
    auto& e = openEditor();
    Access::tick (e);

    // Mean colour over the middle of the LED (its very centre is a white highlight).
    const auto ledArea = Access::ledDisc (e).reduced (4.0f).toNearestInt();
    const auto meanOverLed = [&] (const juce::Image& image)
    {
        float red = 0.0f, green = 0.0f, blue = 0.0f;
        for (int y = ledArea.getY(); y < ledArea.getBottom(); ++y)
            for (int x = ledArea.getX(); x < ledArea.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                red += c.getFloatRed();
                green += c.getFloatGreen();
                blue += c.getFloatBlue();
            }
        const float n = (float) (ledArea.getWidth() * ledArea.getHeight());
        return juce::Colour::fromFloatRGBA (red / n, green / n, blue / n, 1.0f);
    };

    const auto lit = meanOverLed (snapshot (e));
    EXPECT_GT ((int) lit.getRed(), (int) lit.getGreen() + 60) << lit.toDisplayString (true);

    setParameter ("footswitch", 1.0f);
    Access::tick (e);
    const auto bypassed = snapshot (e);
    EXPECT_EQ (meanOverLed (bypassed), juce::Colour (0xff1a1a1a));

    // The footswitch picture sinks by up to 7 artwork pixels: the pressed picture's top edge
    // shows where the resting picture's top edge was a few pixels higher.
    const auto picture = Access::footswitchPicture (e).toNearestInt();
    const auto column = picture.getCentreX();
    MouseGesture press (e, { 180, 491 });
    press.press();
    Access::tick (e, 10);
    const auto pressed = snapshot (e);
    int changedRows = 0;
    for (int y = picture.getY() - 2; y < picture.getBottom() + 6; ++y)
        if (pressed.getPixelAt (column, y) != bypassed.getPixelAt (column, y))
            ++changedRows;
    EXPECT_GT (changedRows, 20);
    // Nothing outside the footswitch moves.
    EXPECT_EQ (pressed.getPixelAt (20, 20), bypassed.getPixelAt (20, 20));
    press.release();

    // Where the artwork does not reach, the margin colour shows.
    e.setSize (400, 649);
    const auto wide = snapshot (e);
    EXPECT_EQ (wide.getPixelAt (5, 300), juce::Colour (0xff2a2a2c));
    EXPECT_EQ (wide.getPixelAt (395, 300), juce::Colour (0xff2a2a2c));
    EXPECT_NE (wide.getPixelAt (200, 300), juce::Colour (0xff2a2a2c));
}

TEST_F (EditorWindow, KnobPointersPointAtTheirValues)
{
    auto& e = openEditor();

    // Where the middle of the pointer lies for a knob at a normalised position.
    const auto pointerMiddle = [] (const juce::Slider& knob, float position)
    {
        const auto rotary = knob.getRotaryParameters();
        const float angle = rotary.startAngleRadians + position * (rotary.endAngleRadians - rotary.startAngleRadians);
        const auto centre = knob.getBounds().toFloat().getCentre();
        const float radius = 0.44f * 0.5f * (float) knob.getWidth();
        return juce::Point<float> (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle)).roundToInt();
    };

    for (const float position : { 0.0f, 0.5f, 1.0f })
    {
        setParameter ("rate", position);
        setParameter ("depth", position);
        const auto image = snapshot (e);

        for (auto* knob : { &Access::rateKnob (e), &Access::depthKnob (e) })
        {
            const auto on = pointerMiddle (*knob, position);
            const auto opposite = pointerMiddle (*knob, 1.0f - position < 0.1f ? 0.0f : 1.0f);
            EXPECT_GT (brightness (image.getPixelAt (on.x, on.y)), 0.8f) << position;
            EXPECT_LT (brightness (image.getPixelAt (opposite.x, opposite.y)), 0.5f) << position;
        }
    }
}

TEST_F (EditorWindow, GearCloseAndQuestionMarkShowAndHideTheSettingsAndManual)
{
    auto& e = openEditor();
    auto& settings = Access::settingsPanel (e);
    auto& manual = Access::manualPanel (e);

    MouseGesture gearClick (e, centreOf (Access::settingsButton (e)));
    ASSERT_EQ (gearClick.getTarget(), &Access::settingsButton (e));
    gearClick.click();
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (e.getChildren().getLast(), &settings);

    // A short click of "?" shows the manual in front, the settings staying behind it.
    MouseGesture questionMark (e, centreInEditor (e, settings.manualButton));
    ASSERT_EQ (questionMark.getTarget(), &settings.manualButton);
    questionMark.click();
    EXPECT_TRUE (manual.isVisible());
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (e.getChildren().getLast(), &manual);

    auto* manualClose = manual.findChildWithID ("manualCloseButton");
    ASSERT_NE (manualClose, nullptr);
    MouseGesture (e, centreInEditor (e, *manualClose)).click();
    EXPECT_FALSE (manual.isVisible());
    EXPECT_TRUE (settings.isVisible());

    auto* settingsClose = closeButtonOf (settings);
    ASSERT_NE (settingsClose, nullptr);
    MouseGesture closeClick (e, centreInEditor (e, *settingsClose));
    ASSERT_EQ (closeClick.getTarget(), settingsClose);
    closeClick.click();
    EXPECT_FALSE (settings.isVisible());

    // Shown again, in front of everything; the pedal's controls are reachable again once it is closed.
    EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (Access::settingsButton (e)));
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (e.getChildren().getLast(), &settings);
    EXPECT_NE (e.getComponentAt (juce::Point<int> (180, 491)), &Access::footswitchButton (e));
    MouseGesture (e, centreInEditor (e, *closeButtonOf (settings))).click();
    EXPECT_EQ (e.getComponentAt (juce::Point<int> (180, 491)), &Access::footswitchButton (e));
}

namespace
{
    // Presses on the settings panel's "?" through the editor, as the mouse does, and lets go.
    class ManualButtonPress
    {
    public:
        explicit ManualButtonPress (VevodoVaruEditor& e)
            : gesture (e, centreInEditor (e, Access::settingsPanel (e).manualButton))
        {
            EXPECT_EQ (gesture.getTarget(), &Access::settingsPanel (e).manualButton);
            gesture.press();
            EXPECT_EQ (Access::settingsPanel (e).manualButton.getState(), juce::Button::buttonDown);

            // The window shows the button held, as a host's next paint would. (A button released
            // before it was ever painted down flashes down once more, which restarts the
            // panel's wall clock.)
            snapshot (e);
        }

        void release()  { gesture.release(); }

    private:
        MouseGesture gesture;
    };

    void showSettings (VevodoVaruEditor& e)
    {
        MouseGesture (e, centreOf (Access::settingsButton (e))).click();
        ASSERT_TRUE (Access::settingsPanel (e).isVisible());
    }

    // The manual comes up in front after a short click of "?"; its Close puts it away.
    void closeManual (VevodoVaruEditor& e)
    {
        if (auto* close = Access::manualPanel (e).findChildWithID ("manualCloseButton"); close != nullptr && Access::manualPanel (e).isVisible())
            MouseGesture (*close).click();
        ASSERT_FALSE (Access::manualPanel (e).isVisible());
    }
}

TEST_F (EditorWindow, LongPressOfTheManualButtonOpensTheGameOnceUntilClosed)
{
    auto& e = openEditor();
    auto& game = Access::pongGame (e);
    showSettings (e);

    // 299 ticks: no game; letting go sets the count back to 0 on the next tick.
    {
        ManualButtonPress held (e);
        Access::tick (e, 299);
        EXPECT_NEAR (Access::manualHoldSeconds (e), 299.0f / 60.0f, 1.0e-4f);
        EXPECT_FALSE (Access::pongOpened (e));
        EXPECT_FALSE (game.isVisible());
        held.release();
        Access::tick (e);
        EXPECT_EQ (Access::manualHoldSeconds (e), 0.0f);
        EXPECT_FALSE (game.isVisible());
        closeManual (e);
    }

    // The 300th tick of one press opens the game in front with a new game, without a repaint
    // of the pedal.
    game.playerScore = 3;
    game.aiScore = 4;
    game.gameOver = true;
    const int repaints = Access::repaintRequests (e);
    {
        ManualButtonPress held (e);
        Access::tick (e, 299);
        EXPECT_FALSE (game.isVisible());
        Access::tick (e);
        EXPECT_TRUE (Access::pongOpened (e));
        EXPECT_TRUE (game.isVisible());
        EXPECT_EQ (e.getChildren().getLast(), &game);
        EXPECT_EQ (game.playerScore, 0);
        EXPECT_EQ (game.aiScore, 0);
        EXPECT_FALSE (game.gameOver);

        // Holding on starts nothing new.
        game.playerScore = 2;
        Access::tick (e, 400);
        EXPECT_EQ (game.playerScore, 2);

        // Let go after the wall clock's 5000 ms: the game only.
        SettingsPanelTestAccess::manualPressStartMs (Access::settingsPanel (e)) -= 10000;
        held.release();
        EXPECT_FALSE (Access::manualPanel (e).isVisible());
    }
    EXPECT_EQ (Access::repaintRequests (e), repaints);

    // A second long press while the game is open does nothing either (the game covers the
    // window, so move it behind to reach "?").
    game.toBack();
    {
        ManualButtonPress held (e);
        Access::tick (e, 320);
        EXPECT_EQ (game.playerScore, 2);
        SettingsPanelTestAccess::manualPressStartMs (Access::settingsPanel (e)) -= 10000;
        held.release();
        Access::tick (e);
    }

    // The game's Close re-arms it.
    auto* close = game.findChildWithID ("pongCloseButton");
    ASSERT_NE (close, nullptr);
    game.toFront (false);
    MouseGesture closeClick (e, centreInEditor (e, *close));
    ASSERT_EQ (closeClick.getTarget(), close);
    closeClick.click();
    EXPECT_FALSE (Access::pongOpened (e));
    EXPECT_FALSE (game.isVisible());
    {
        ManualButtonPress held (e);
        Access::tick (e, 300);
        EXPECT_TRUE (Access::pongOpened (e));
        EXPECT_TRUE (game.isVisible());
        EXPECT_EQ (game.playerScore, 0);
        SettingsPanelTestAccess::manualPressStartMs (Access::settingsPanel (e)) -= 10000;
        held.release();
    }
}

namespace
{
    // One continuous press of "?" measured by two clocks: the editor's ticks (300 open the game)
    // and the settings panel's wall clock (a release 5000 ms or more after the press is no click).
    struct TwoClocksCase
    {
        const char* name;
        int ticksHeld;
        bool releasedLate;
        bool manualOpens;
        bool gameOpens;
    };

    void PrintTo (const TwoClocksCase& c, std::ostream* os) { *os << c.name; }

    class ManualButtonTwoClocks : public EditorFixture,
                                  public ::testing::WithParamInterface<TwoClocksCase>
    {
    };
}

TEST_P (ManualButtonTwoClocks, PressEndsInOneOfFourWays)
{
    const auto& c = GetParam();
    auto& e = openEditor();
    auto& manual = Access::manualPanel (e);
    auto& game = Access::pongGame (e);
    showSettings (e);

    ManualButtonPress held (e);
    Access::tick (e, c.ticksHeld);

    // Ticks that came late: the wall clock ran further than the ticks counted.
    if (c.releasedLate)
        SettingsPanelTestAccess::manualPressStartMs (Access::settingsPanel (e)) -= 5000;

    held.release();
    Access::tick (e);

    EXPECT_EQ (manual.isVisible(), c.manualOpens);
    EXPECT_EQ (game.isVisible(), c.gameOpens);
    EXPECT_EQ (Access::pongOpened (e), c.gameOpens);
    EXPECT_EQ (Access::manualHoldSeconds (e), 0.0f);

    // Both: the manual came last, in front of the game.
    if (c.manualOpens && c.gameOpens)
    {
        EXPECT_EQ (e.getChildren().getLast(), &manual);
        EXPECT_GT (e.getIndexOfChildComponent (&manual), e.getIndexOfChildComponent (&game));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rows, ManualButtonTwoClocks,
    ::testing::Values (TwoClocksCase { "ShortPress", 120, false, true, false },
                       TwoClocksCase { "TicksOnTimeReleasedEarly", 300, false, true, true },
                       TwoClocksCase { "HeldLong", 330, true, false, true },
                       TwoClocksCase { "TicksDelayed", 200, true, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EditorWindow, DraggingOffTheHeldManualButtonRestartsTheCount)
{
    auto& e = openEditor();
    auto& settings = Access::settingsPanel (e);
    showSettings (e);

    MouseGesture held (e, centreInEditor (e, settings.manualButton));
    held.press();
    Access::tick (e, 200);
    held.dragTo ({ 180, 600 });
    EXPECT_NE (settings.manualButton.getState(), juce::Button::buttonDown);
    Access::tick (e);
    EXPECT_EQ (Access::manualHoldSeconds (e), 0.0f);
    held.release();
    EXPECT_FALSE (Access::manualPanel (e).isVisible()); // released away from the button: no click

    // A new press counts from 0 again.
    ManualButtonPress again (e);
    Access::tick (e, 299);
    EXPECT_FALSE (Access::pongOpened (e));
    Access::tick (e);
    EXPECT_TRUE (Access::pongOpened (e));
    again.release();
}

TEST_F (EditorWindow, ArtworkThatDoesNotDecodeLeavesAPlainWindowWithTheLed)
{
    auto& e = openEditor();
    Access::dropArtwork (e);

    expectNear (e.getImageBounds(), { 0.0f, 0.0f, 360.0f, 649.0f }, "image bounds");
    setParameter ("footswitch", 1.0f);
    MouseGesture press (Access::footswitchButton (e));
    press.press();
    Access::tick (e, 3);
    EXPECT_GT (Access::pressAnimation (e), 0.5f);

    // Only the margin colour; the LED disc lies far outside at this scale.
    const auto image = snapshot (e);
    EXPECT_EQ (image.getPixelAt (180, 491), juce::Colour (0xff2a2a2c));
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff2a2a2c));
    press.release();
}

TEST_F (EditorWindow, GearCaptionIsDrawnAsAGlyph)
{
    auto& e = openEditor();
    auto& gearButton = Access::settingsButton (e);
    auto& lookAndFeel = Access::lookAndFeel (e);
    EXPECT_EQ (&gearButton.getLookAndFeel(), &lookAndFeel);

    const auto font = lookAndFeel.getTextButtonFont (gearButton, gearButton.getHeight());
    EXPECT_TRUE (VevodoVaruLookAndFeel::drawsEveryCharacter (font, gear())) << font.getTypefaceName();

    // A typeface without the gear (DejaVu Serif has none) hands it to one that has it.
    const auto serif = tamsel::compat::makeFont ("DejaVu Serif", 15.0f);
    ASSERT_TRUE (juce::Font::findAllTypefaceNames().contains ("DejaVu Serif")) << "fonts-dejavu-core is needed";
    EXPECT_FALSE (VevodoVaruLookAndFeel::drawsEveryCharacter (serif, gear()));
    const auto replaced = VevodoVaruLookAndFeel::withTypefaceThatDraws (serif, gear());
    EXPECT_EQ (replaced.getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ (replaced.getHeight(), 15.0f);
    EXPECT_TRUE (VevodoVaruLookAndFeel::drawsEveryCharacter (replaced, gear()));
    EXPECT_EQ (VevodoVaruLookAndFeel::withTypefaceThatDraws (serif, "PRESETS").getTypefaceName(), "DejaVu Serif");

    // A character no typeface has stays in the framework's font.
    const auto plainFont = tamsel::compat::makeFont (15.0f);
    const juce::String unknown = juce::String::charToString ((juce::juce_wchar) 0x10fffd);
    EXPECT_FALSE (VevodoVaruLookAndFeel::drawsEveryCharacter (plainFont, unknown));
    EXPECT_EQ (VevodoVaruLookAndFeel::withTypefaceThatDraws (plainFont, unknown).getTypefaceName(), plainFont.getTypefaceName());
    EXPECT_TRUE (VevodoVaruLookAndFeel::drawsEveryCharacter (plainFont, "PRESETS"));
}

TEST_F (EditorWindow, PresetsButtonOpensThePresetMenuAndTheKnobsFollowALoadedPreset)
{
    ASSERT_TRUE (haveDisplay()) << "the preset menu needs an X display";
    auto& e = openEditor();
    ASSERT_TRUE (test::showWithFocus (e));

    MouseGesture click (e, centreOf (Access::presetButton (e)));
    ASSERT_EQ (click.getTarget(), &Access::presetButton (e));
    click.click();
    dispatchFor (50);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    dispatchFor (50);

    // "Classic Chorus" from the menu: the knobs turn to it, their tips follow on the next tick.
    auto& browser = Access::presetBrowser (e);
    const auto shown = PresetBrowserTestAccess::listBoth (browser);
    ASSERT_FALSE (shown.factory.empty());
    PresetBrowserTestAccess::handleMenuResult (browser, 1000, &Access::presetButton (e), shown);
    const auto preset = parsePresetParams (BinaryData::classic_chorus_preset, BinaryData::classic_chorus_presetSize);
    ASSERT_TRUE (preset.ok);
    EXPECT_NEAR (Access::rateKnob (e).valueToProportionOfLength (Access::rateKnob (e).getValue()), preset.rate, 1.0e-3);
    EXPECT_NEAR (Access::depthKnob (e).getValue(), preset.depth, 1.0e-3);
    Access::tick (e);
    EXPECT_EQ (Access::rateKnob (e).getTooltip(), processor->parameters.getParameter ("rate")->getCurrentValueAsText());
}

// Pictures of the window for a person to look at, in <build>/snapshots.
TEST_F (EditorWindow, WritesSnapshots)
{
    processor->updateChecker.latestVersion = "1.2.0";
    processor->updateChecker.downloadUrl = "https://tamselworks.example/orn-vesk";
    auto& e = openEditor();
    Access::tick (e);
    EXPECT_TRUE (writeSnapshot (e, "editor-engaged").existsAsFile());
    writeSnapshot (Access::settingsButton (e), "editor-gear-6x", 6.0f);
    writeSnapshot (e, "editor-engaged-2x", 2.0f);

    for (const auto& [name, position] : { std::pair { "min", 0.0f }, std::pair { "max", 1.0f } })
    {
        setParameter ("rate", position);
        setParameter ("depth", position);
        writeSnapshot (e, juce::String ("editor-knobs-") + name);
    }
    setParameter ("rate", processor->parameters.getParameter ("rate")->getDefaultValue());
    setParameter ("depth", processor->parameters.getParameter ("depth")->getDefaultValue());

    setParameter ("footswitch", 1.0f);
    Access::tick (e);
    writeSnapshot (e, "editor-bypassed");

    MouseGesture press (e, { 180, 491 });
    press.press();
    Access::tick (e, 2);
    writeSnapshot (e, "editor-footswitch-half");
    Access::tick (e, 10);
    writeSnapshot (e, "editor-footswitch-down");
    press.release();
    Access::tick (e, 10);

    // The settings with the update notice, then after a pick from the calibration picker.
    showSettings (e);
    dispatchFor (150);
    EXPECT_TRUE (SettingsPanelTestAccess::updateLink (Access::settingsPanel (e)).isVisible());
    writeSnapshot (e, "editor-settings-update");

    SettingsPanelTestAccess::handleCalibrationChoice (Access::settingsPanel (e), 1000);
    dispatchFor (100);
    writeSnapshot (e, "editor-picker-result");
    // The result comes up inside the pedal window, over the settings panel.
    auto* resultBox = frontMessageBox();
    ASSERT_NE (resultBox, nullptr);
    EXPECT_EQ (resultBox->getParentComponent(), &e);
    EXPECT_EQ (e.getChildren().getLast(), resultBox);
    writeSnapshot (e, "editor-picker-result-box");
    dismissEverything();

    // The manual, from a short click of "?".
    ManualButtonPress (e).release();
    ASSERT_TRUE (Access::manualPanel (e).isVisible());
    writeSnapshot (e, "editor-manual");
    closeManual (e);

    // The game, a second into its first rally.
    {
        ManualButtonPress held (e);
        Access::tick (e, 300);
        SettingsPanelTestAccess::manualPressStartMs (Access::settingsPanel (e)) -= 10000;
        held.release();
    }
    ASSERT_TRUE (Access::pongGame (e).isVisible());
    dispatchFor (1000);
    writeSnapshot (e, "editor-game");
    auto* gameClose = Access::pongGame (e).findChildWithID ("pongCloseButton");
    ASSERT_NE (gameClose, nullptr);
    MouseGesture (*gameClose).click();
    MouseGesture (*closeButtonOf (Access::settingsPanel (e))).click();
    ASSERT_FALSE (Access::settingsPanel (e).isVisible());

    // The preset menu at the PRESETS button, and the name dialog of "Save Preset...".
    Access::presetButton (e).triggerClick();
    dispatchFor (100);
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
    {
        auto* window = juce::Desktop::getInstance().getComponent (i);
        if (window != &e && window->isShowing() && dynamic_cast<juce::TooltipWindow*> (window) == nullptr)
        {
            writeSnapshot (*window, "editor-preset-menu");
            break;
        }
    }
    dismissEverything();

    PresetBrowserTestAccess::showSaveDialog (Access::presetBrowser (e), &Access::presetButton (e));
    ASSERT_NE (PresetBrowserTestAccess::nameDialog (Access::presetBrowser (e)), nullptr);
    dispatchFor (50);
    writeSnapshot (e, "editor-name-dialog");
    PresetBrowserTestAccess::closeDialog (Access::presetBrowser (e));
}

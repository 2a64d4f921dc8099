#include "editor/VevodoVaruEditor.h"

#include "BinaryData.h"
#include "engine/VevodoVaruProcessor.h"

#include <cmath>

namespace vevodovaru
{
    namespace
    {
        // Pedal parts in artwork pixels (PedalBackground.png, 606 x 1092).
        constexpr float rateKnobX = 148.0f, rateKnobY = 153.0f;
        constexpr float depthKnobX = 456.0f, depthKnobY = 153.0f;
        constexpr float knobHalfSide = 88.0f;
        constexpr float ledX = 303.0f, ledY = 151.0f, ledRadius = 16.0f;
        constexpr float footswitchX = 303.0f, footswitchY = 827.0f, footswitchHalfSide = 150.0f;
        constexpr int footswitchPictureX = 155, footswitchPictureY = 709;
        constexpr int footswitchPictureWidth = 296, footswitchPictureHeight = 236;
        constexpr float footswitchTravel = 7.0f; // how far the picture sinks when fully pressed

        // The knobs sweep 288 degrees, clockwise from lower left over the top to lower right.
        constexpr float rotaryStart = 1.2f * juce::MathConstants<float>::pi;
        constexpr float rotaryEnd = 2.8f * juce::MathConstants<float>::pi;

        constexpr int tickMs = 16;
        constexpr float pressFollow = 0.38f;    // share of the distance to the target per tick
        constexpr float pressSettled = 0.004f;  // steps this small stop the animation
        constexpr float pressSnapToUp = 0.02f;  // released below this, the footswitch is up
        constexpr float manualHoldTick = 1.0f / 60.0f;
        constexpr float longPressSeconds = 5.0f; // the 300th tick

        const juce::Colour marginColour { 0xff2a2a2c };
        const juce::Colour ledOffColour { 0xff1a1a1a };
        const juce::Colour pressShadowColour { 0xffc8b48a };
        const juce::Colour topButtonColour { 0x66000000 };
        const juce::Colour topButtonTextColour { 0xccffffff };

        // U+2699 GEAR
        const juce::String gearText = juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\x99"));

        void setUpKnob (juce::Slider& knob, juce::LookAndFeel& lookAndFeel)
        {
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            knob.setOpaque (false);
            knob.setWantsKeyboardFocus (false);
            knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
            knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
            knob.setLookAndFeel (&lookAndFeel);
        }

        void setUpTopButton (juce::TextButton& button, const juce::String& componentID)
        {
            button.setComponentID (componentID);
            button.setColour (juce::TextButton::buttonColourId, topButtonColour);
            button.setColour (juce::TextButton::textColourOffId, topButtonTextColour);
        }
    }

    VevodoVaruEditor::VevodoVaruEditor (VevodoVaruProcessor& processor)
        : juce::AudioProcessorEditor (processor),
          processorRef (processor),
          tooltipWindow (nullptr, 300),
          settingsButton (gearText),
          settingsPanel (processor),
          presetButton ("PRESETS"),
          presetBrowser (processor)
    {
        // The image cache keys the decoded artwork by the data's address: every editor shares it.
        backgroundImage = juce::ImageCache::getFromMemory (BinaryData::PedalBackground_png,
                                                           BinaryData::PedalBackground_pngSize);

        if (backgroundImage.isValid())
            footswitchImage = backgroundImage.getClippedImage ({ footswitchPictureX, footswitchPictureY,
                                                                 juce::jmin (footswitchPictureWidth, backgroundImage.getWidth() - footswitchPictureX),
                                                                 juce::jmin (footswitchPictureHeight, backgroundImage.getHeight() - footswitchPictureY) });

        for (auto* knob : { &rateKnob, &depthKnob })
        {
            setUpKnob (*knob, pedalLookAndFeel);
            addAndMakeVisible (*knob);
        }

        rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters, "rate", rateKnob);
        depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters, "depth", depthKnob);
        updateKnobTooltips();

        // Invisible: the painted footswitch is the control. Its toggle state is the parameter,
        // on meaning bypassed.
        footswitchButton.setButtonText ({});
        footswitchButton.setOpaque (false);
        footswitchButton.setWantsKeyboardFocus (false);
        footswitchButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        footswitchButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        footswitchButton.setLookAndFeel (&pedalLookAndFeel);
        footswitchButton.setClickingTogglesState (true);
        addAndMakeVisible (footswitchButton);
        footswitchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.parameters, "footswitch", footswitchButton);

        setUpTopButton (presetButton, "presetButton");
        presetButton.onClick = [this] { presetBrowser.showMenu (&presetButton); };
        addAndMakeVisible (presetButton);

        setUpTopButton (settingsButton, "settingsButton");
        // The default typeface of some systems has no gear; this look-and-feel then picks one
        // that has.
        settingsButton.setLookAndFeel (&pedalLookAndFeel);
        settingsButton.onClick = [this] { showSettingsPanel(); };
        addAndMakeVisible (settingsButton);

        settingsPanel.setComponentID ("settingsPanel");
        settingsPanel.onClose = [this] { settingsPanel.setVisible (false); };
        settingsPanel.onShowManual = [this]
        {
            manualPanel.setVisible (true);
            manualPanel.toFront (true);
        };
        addChildComponent (settingsPanel);

        manualPanel.setComponentID ("manualPanel");
        manualPanel.onClose = [this] { manualPanel.setVisible (false); };
        addChildComponent (manualPanel);

        pongGame.setComponentID ("pongGame");
        pongGame.onClose = [this]
        {
            pongOpened = false;
            pongGame.setVisible (false);
        };
        addChildComponent (pongGame);

        rateKnob.onValueChange = [this] { repaintPedal(); };
        depthKnob.onValueChange = [this] { repaintPedal(); };

        // The artwork's aspect at 360 wide: 360 x 1092 / 606 = 648.7.
        setSize (360, 649);
        startTimer (tickMs);

        // First run for this user profile: the question waits until the editor is on screen. Hosts
        // create editors they never show (some only to learn that there is one, some with no
        // display at all); such an editor neither asks nor uses the question up.
        firstRunPending = processorRef.isFirstRun();
    }

    VevodoVaruEditor::~VevodoVaruEditor()
    {
        // The look-and-feel is destroyed before the controls that use it.
        rateKnob.setLookAndFeel (nullptr);
        depthKnob.setLookAndFeel (nullptr);
        footswitchButton.setLookAndFeel (nullptr);
        settingsButton.setLookAndFeel (nullptr);
    }

    juce::Rectangle<float> VevodoVaruEditor::getImageBounds() const
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        if (! backgroundImage.isValid())
            return { 0.0f, 0.0f, w, h };

        const auto iw = (float) backgroundImage.getWidth();
        const auto ih = (float) backgroundImage.getHeight();
        const float k = juce::jmin (w / iw, h / ih);

        return { w * 0.5f - k * iw * 0.5f, h * 0.5f - k * ih * 0.5f, k * iw, k * ih };
    }

    float VevodoVaruEditor::getArtworkScale() const
    {
        return getImageBounds().getWidth() / (float) juce::jmax (1, backgroundImage.getWidth());
    }

    juce::Rectangle<float> VevodoVaruEditor::getLedDiscBounds() const
    {
        const auto b = getImageBounds();
        const float s = getArtworkScale();

        return { b.getX() + ledX * s - ledRadius * s, b.getY() + ledY * s - ledRadius * s,
                 2.0f * ledRadius * s, 2.0f * ledRadius * s };
    }

    juce::Rectangle<float> VevodoVaruEditor::getFootswitchPictureBounds() const
    {
        const auto b = getImageBounds();
        const float s = getArtworkScale();
        const float halfWidth = 0.5f * (float) footswitchPictureWidth;
        const float halfHeight = 0.5f * (float) footswitchPictureHeight;

        return { b.getX() + footswitchX * s - halfWidth * s, b.getY() + footswitchY * s - halfHeight * s,
                 (float) footswitchPictureWidth * s, (float) footswitchPictureHeight * s };
    }

    juce::Rectangle<float> VevodoVaruEditor::getPressEllipseBounds() const
    {
        const auto r = getFootswitchPictureBounds();
        const float s = getArtworkScale();
        const float insetX = 0.08f * 0.5f * (float) footswitchPictureWidth * s;
        const float insetY = 0.12f * 0.5f * (float) footswitchPictureHeight * s;

        return { r.getX() + insetX, r.getY() + insetY,
                 juce::jmax (0.0f, r.getWidth() - 2.0f * insetX), juce::jmax (0.0f, r.getHeight() - 2.0f * insetY) };
    }

    void VevodoVaruEditor::paint (juce::Graphics& g)
    {
        g.fillAll (marginColour);

        const auto b = getImageBounds();

        if (backgroundImage.isValid())
            g.drawImage (backgroundImage, b, juce::RectanglePlacement::stretchToFit);

        // Bypassed: a dark disc over the lit LED of the artwork.
        if (! effectEngaged)
        {
            g.setColour (ledOffColour);
            g.fillEllipse (getLedDiscBounds());
        }

        // Pressed: the footswitch picture sinks into a shadowed well.
        if (pressAnimation > 0.001f && footswitchImage.isValid())
        {
            const float s = getArtworkScale();
            g.setColour (pressShadowColour);
            g.fillEllipse (getPressEllipseBounds());
            g.drawImage (footswitchImage, getFootswitchPictureBounds().translated (0.0f, footswitchTravel * s * pressAnimation),
                         juce::RectanglePlacement::stretchToFit);
        }
    }

    void VevodoVaruEditor::resized()
    {
        const auto b = getImageBounds();
        const float s = getArtworkScale();

        const auto placeKnob = [&] (juce::Slider& knob, float cx, float cy)
        {
            const float half = knobHalfSide * s;
            knob.setBounds (juce::roundToInt (b.getX() + cx * s - half), juce::roundToInt (b.getY() + cy * s - half),
                            juce::roundToInt (half + half), juce::roundToInt (half + half));
            knob.setRotaryParameters (rotaryStart, rotaryEnd, true);
        };

        placeKnob (rateKnob, rateKnobX, rateKnobY);
        placeKnob (depthKnob, depthKnobX, depthKnobY);

        const float half = footswitchHalfSide * s;
        footswitchButton.setBounds (juce::roundToInt (b.getX() + footswitchX * s - half), juce::roundToInt (b.getY() + footswitchY * s - half),
                                    juce::roundToInt (half + half), juce::roundToInt (half + half));

        const int w = getWidth();
        settingsButton.setBounds (w - 34, 8, 26, 26);
        presetButton.setBounds ((w - 110) / 2, 8, 110, 26);

        for (auto* panel : std::initializer_list<juce::Component*> { &settingsPanel, &manualPanel, &pongGame })
            panel->setBounds (getLocalBounds());
    }

    void VevodoVaruEditor::timerCallback()
    {
        bool needsRepaint = false;

        // The LED follows the parameter whoever set it: this editor, the host or a preset.
        if (auto* footswitch = processorRef.parameters.getRawParameterValue ("footswitch"))
        {
            const bool engaged = footswitch->load() < 0.5f;

            if (engaged != effectEngaged)
            {
                effectEngaged = engaged;
                needsRepaint = true;
            }
        }

        // The footswitch sinks while held and springs back once released. Tiny steps are skipped
        // so that a held footswitch stops repainting.
        const float target = footswitchButton.getState() == juce::Button::buttonDown ? 1.0f : 0.0f;
        const float p = pressAnimation;
        float next = p + (target - p) * pressFollow;

        if (std::abs (next - p) > pressSettled || (target == 0.0f && p > 0.0f))
        {
            if (target == 0.0f && next < pressSnapToUp)
                next = 0.0f;

            pressAnimation = next;
            needsRepaint = true;
        }

        // Holding the settings panel's "?" long enough opens the hidden game, once per press.
        if (settingsPanel.manualButton.getState() == juce::Button::buttonDown)
        {
            manualHoldSeconds += manualHoldTick;

            if (! pongOpened && manualHoldSeconds >= longPressSeconds)
                openGame();
        }
        else if (manualHoldSeconds != 0.0f)
        {
            manualHoldSeconds = 0.0f;
        }

        if (needsRepaint)
            repaintPedal();

        updateKnobTooltips();

        // On screen: shown, in a window of the host's, and so with a display.
        if (firstRunPending && isShowing())
        {
            firstRunPending = false;
            showFirstRunPrompt();
        }
    }

    void VevodoVaruEditor::updateKnobTooltips()
    {
        if (auto* rate = processorRef.parameters.getParameter ("rate"))
            rateKnob.setTooltip (rate->getCurrentValueAsText());

        if (auto* depth = processorRef.parameters.getParameter ("depth"))
            depthKnob.setTooltip (depth->getCurrentValueAsText());
    }

    void VevodoVaruEditor::showSettingsPanel()
    {
        settingsPanel.setVisible (true);
        settingsPanel.toFront (true);
    }

    void VevodoVaruEditor::openGame()
    {
        pongOpened = true;
        pongGame.setVisible (true);
        pongGame.toFront (true);
        pongGame.startGame();
    }

    void VevodoVaruEditor::repaintPedal()
    {
        ++repaintRequests;
        repaint();
    }

    void VevodoVaruEditor::showFirstRunPrompt()
    {
        // Another editor, of this instance or another, may have asked since this one opened.
        if (! processorRef.isFirstRun())
            return;

        // Marked just before the question shows, so that closing the editor unanswered, or a
        // second editor, asks no more.
        processorRef.saveFirstRunFile();

        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                 .withTitle ("Welcome to Orn-Vesk")
                                 .withMessage ("Auto-calibrate to ensure proper gain staging!")
                                 .withButton ("Auto-Calibrate")
                                 .withButton ("Not Now")
                                 .withAssociatedComponent (this);

        firstRunBox = std::make_unique<PedalMessageBox> (options);
        firstRunBox->setComponentID ("firstRunPrompt");

        // The box belongs to this editor: an answer after the editor has gone never arrives here.
        firstRunBox->show (*this, [this] (int result)
        {
            firstRunBox.reset();

            if (result != 1)
                return;

            showSettingsPanel();
            settingsPanel.showCalibrationMenu();
        });
    }
}

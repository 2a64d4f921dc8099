/*
 * Builds the in-editor manual. Content's constructor joins every section of the table into one
 * attributed text of bold title runs and body runs. The panel holds a title label, a close button
 * and a viewport showing that Content. The text is laid out only in the panel's resized, at the
 * viewport's width less a right margin, and Content then takes the laid-out height. Until the
 * panel has been resized once, Content paints nothing.
 */
#include "editor/ManualPanel.h"

#include "editor/OverlayCloseButton.h"
#include "platform/JuceCompat.h"

#include <cmath>

// The build sets the address (cmake/SupportSettings.cmake); this keeps the file usable on its own.
#ifndef ORNVESK_SUPPORT_EMAIL
 #define ORNVESK_SUPPORT_EMAIL "support@tamselworks.com"
#endif

namespace vevodovaru
{
    namespace
    {
        const juce::Colour titleColour { 0xfff2eee6 };
        const juce::Colour manualTextColour { 0xc7ffffff };
        const juce::Colour panelColour { 0xff1e1e20 };
        const juce::Colour outlineColour { 0x26ffffff };
        const juce::Colour transparent { 0x00000000 };

        constexpr int panelMargin = 16;
        constexpr int topRowHeight = 30;
        constexpr int closeButtonWidth = 100;
        constexpr int textRightMargin = 24;
        constexpr int textBottomMargin = 16;
        // Only an upper bound handed to createLayout; the content's real height is read back from
        // the finished layout.
        constexpr float maxLayoutHeight = 10000000.0f;

        // Sections are shown in table order, and both fields are read as UTF-8 when the text is
        // built, so bytes beyond ASCII become proper characters.
        struct ManualSection
        {
            const char* title;
            const char* body; // UTF-8
        };

        // The controls are named as the pedal artwork and the editor label them.
        const ManualSection manualSections[] = {
            { "The Pedal",
              "Orn-Vesk is an analog-style stereo chorus. RATE sets how fast the chorus sweeps, "
              "from 0.3 to 3.0 Hz, and DEPTH how far it sweeps, from 0 to 100 %. Click the "
              "footswitch to bypass the chorus: the LED is lit while the effect is on, and the "
              "pedal's tone stays in the signal either way. In stereo the left output carries the "
              "chorus and the right output the dry tone, lined up in time; in mono you hear half "
              "chorus, half dry." },
            { "Presets",
              "PRESETS opens the preset menu: load the factory preset \"Classic Chorus\" or one of "
              "your own, choose Default to reset RATE and DEPTH (1.0 Hz and 50 %), or Save Preset to "
              "keep the current settings under a name. Delete User Preset... removes one of your "
              "own after asking. Your presets are shared by the VST3 and CLAP versions, so a preset "
              "saved in one loads in the other." },
            { "Calibration",
              "Orn-Vesk sounds best when its input level matches your gear. Open the settings with "
              "the gear button and choose Line for line-level signals from a console or an "
              "interface's line output (digital full scale is taken as +4 dBu), or DI for a guitar "
              "or bass plugged straight into an instrument input. For DI, set the Calibration Level "
              "(-20 to 40 dBu) to the maximum instrument-input level of your interface or preamp, "
              "with the slider or by typing into its box, or let Auto-Calibrate set it." },
            { "Auto-Calibrate",
              "Click Auto-Calibrate and pick your audio interface or microphone preamp from the "
              "built-in list: Orn-Vesk switches to DI and sets the Calibration Level for it. If your "
              "gear is not listed, choose \"Not listed \xe2\x80\x94 use average\" to use the typical "
              "level of its kind. Your choice is remembered on this computer and saved with your "
              "project." },
            { "Help",
              "Questions, problems or ideas? Write to " ORNVESK_SUPPORT_EMAIL ". Please tell us "
              "which host and version you use, and whether you load the VST3 or the CLAP version." },
            { "About",
              "The tone comes from two WaveNet models in the Neural Amp Modeler (NAM) file format "
              "by Steven Atkinson, trained for Orn-Vesk and run by the plug-in's own WaveNet engine. "
              "Orn-Vesk is built with JUCE, the VST3 SDK, the CLAP plug-in standard, nlohmann/json "
              "and pugixml, and uses the system's libcurl, zlib, FreeType, libpng, libjpeg, FLAC, "
              "Ogg and Vorbis libraries. It is free software under the GNU GPL version 3; the "
              "licences and credits of all outside software are in THIRD_PARTY_NOTICES.txt, "
              "installed beside the plug-ins." },
        };
    }

    //==============================================================================================
    ManualPanel::Content::Content()
    {
        // All sections become one attributed string whose runs each carry a font and a colour, so
        // a single TextLayout can wrap and draw the whole manual.
        juce::AttributedString text;
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (0.0f);

        const auto titleFont = tamsel::compat::makeFont (15.0f, true);
        const auto bodyFont = tamsel::compat::makeFont (13.0f);

        for (const auto& section : manualSections)
        {
            // The title ends in one newline and the body in two, which leaves a blank line before
            // the next section's title.
            text.append (juce::String (juce::CharPointer_UTF8 (section.title)) + "\n", titleFont, titleColour);
            text.append (juce::String (juce::CharPointer_UTF8 (section.body)) + "\n\n", bodyFont, manualTextColour);
        }

        // Only the text is stored here; the layout depends on the width, so it is built in the
        // panel's resized.
        manualText = text;
    }

    ManualPanel::Content::~Content() = default;

    void ManualPanel::Content::paint (juce::Graphics& g)
    {
        // The layout stays empty until the panel's resized has built it, so nothing is drawn
        // before the first layout.
        if (layout.getNumLines() > 0)
        {
            // The runs carry their own colours.
            g.setColour (juce::Colours::white);
            layout.draw (g, getLocalBounds().toFloat());
        }
    }

    //==============================================================================================
    ManualPanel::ManualPanel()
    {
        titleLabel.setFont (tamsel::compat::makeFont (17.0f, true));
        titleLabel.setColour (juce::Label::textColourId, titleColour);
        addAndMakeVisible (titleLabel);

        // The click holds a reference to this panel's onClose member, so a handler assigned after
        // construction is the one that runs.
        setUpOverlayCloseButton (closeButton, "manualCloseButton", onClose);
        addAndMakeVisible (closeButton);

        // Vertical scrolling only: Content always gets the viewport's width, so there is nothing
        // to scroll sideways.
        viewport.setScrollBarsShown (true, false, false, false);

        // The bar still scrolls (wheel and drag); it is only never drawn.
        for (auto* bar : { &viewport.getVerticalScrollBar(), &viewport.getHorizontalScrollBar() })
        {
            bar->setColour (juce::ScrollBar::thumbColourId, transparent);
            bar->setColour (juce::ScrollBar::trackColourId, transparent);
            bar->setColour (juce::ScrollBar::backgroundColourId, transparent);
            bar->setOpaque (false);
        }

        content = std::make_unique<Content>();
        // False: the viewport does not own Content; the unique_ptr does, and the member order in
        // the header decides which is destroyed first.
        viewport.setViewedComponent (content.get(), false);
        addAndMakeVisible (viewport);
    }

    ManualPanel::~ManualPanel() = default;

    void ManualPanel::paint (juce::Graphics& g)
    {
        g.fillAll (panelColour);
        g.setColour (outlineColour);
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }

    void ManualPanel::resized()
    {
        // Everything sits 16 px inside the outline; the title and the 100 px close button share a
        // 30 px top row, and the viewport takes the rest.
        auto area = getLocalBounds().reduced (panelMargin);

        auto topRow = area.removeFromTop (topRowHeight);
        closeButton.setBounds (topRow.removeFromRight (closeButtonWidth));
        titleLabel.setBounds (topRow);

        viewport.setBounds (area);

        const int viewWidth = viewport.getWidth();
        // Lines wrap 24 px short of the viewport's right edge, e.g. a 400 px viewport gives 376 px
        // lines; jmax keeps the width at least 1 when the viewport is narrower than the margin.
        content->layout.createLayout (content->manualText,
                                      (float) juce::jmax (1, viewWidth - textRightMargin),
                                      maxLayoutHeight);

        const int newWidth = juce::jmax (1, viewWidth);
        // The laid-out height plus a 16 px bottom margin, rounded up, e.g. 812.3 + 16 gives 829.
        const int newHeight = (int) std::ceil (content->layout.getHeight() + (float) textBottomMargin);

        // Keeping the position keeps the scroll position; a height-only change of the panel leaves
        // the content as it is.
        if (content->getWidth() != newWidth || content->getHeight() != newHeight)
            content->setBounds (content->getX(), content->getY(), newWidth, newHeight);

        // The layout was rebuilt even when Content's bounds stayed the same, so it is repainted
        // either way.
        content->repaint();
    }
}

/*
 * A modal message box drawn inside a parent component instead of its own window: it covers the
 * parent with a veil and paints a centred panel with an icon, the title, the wrapped message and a
 * row of buttons. It is built either from explicit button specs or from MessageBoxOptions, which
 * buttonsFor turns into results and keyboard shortcuts. show puts it over the parent and enters
 * modal state; a button click or a matching key goes through answer, which leaves modal state
 * once. The caller's callback runs only if the box still exists by then. getPanelBounds, resized
 * and paint all recompute the same geometry from the current size.
 */
#include "editor/PedalMessageBox.h"

#include "platform/JuceCompat.h"

namespace vevodovaru
{
    namespace
    {
        // The same panel as the preset name dialog's, so that both read as the pedal's own.
        const juce::Colour veilColour { 0xcc000000 };
        const juce::Colour panelColour { 0xff1e1e20 };
        const juce::Colour panelOutlineColour { 0xffffe2b0 };
        const juce::Colour titleColour { 0xffffffff };
        const juce::Colour messageColour { 0xffe6e1d8 };
        const juce::Colour questionIconColour { 0x6600b0b9 };
        const juce::Colour warningIconColour { 0x66ff2a00 };

        // Pixel sizes that getTextWidth, getPanelBounds, resized and paint all derive from, so a
        // change here moves layout and drawing together.
        constexpr int maxPanelWidth = 320;
        constexpr int sideMargin = 20;     // between the panel and the parent's edges
        constexpr int minVerticalMargin = 8;
        constexpr int padding = 14;
        constexpr int iconSize = 36;
        constexpr int iconGap = 12;
        constexpr int titleHeight = 20;
        constexpr int titleGap = 6;
        constexpr int buttonGap = 14;      // between the message and the buttons
        constexpr int buttonHeight = 26;
        constexpr int buttonSpacing = 8;
        constexpr int minButtonWidth = 80;
        constexpr float titleFontHeight = 15.0f;
        constexpr float messageFontHeight = 14.0f;

        std::vector<PedalMessageBox::Button> buttonsFor (const juce::MessageBoxOptions& options)
        {
            const auto count = options.getNumButtons();

            // With zero or one button the only answer is 0, reached by Escape or Return, and the
            // button reads "OK" when the options give none.
            if (count <= 1)
            {
                const auto text = count == 1 ? options.getButtonText (0) : juce::String ("OK");
                return { { text, 0, { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey) } } };
            }

            const auto firstLetterOf = [] (const juce::String& text)
            {
                // The button text's first character, lower-cased, as a key with no modifiers, e.g.
                // "Delete" gives the d key.
                return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (text[0]), 0, 0);
            };

            const auto first = options.getButtonText (0);
            const auto second = options.getButtonText (1);
            const auto firstLetter = firstLetterOf (first);
            const auto secondLetter = firstLetterOf (second);

            std::vector<PedalMessageBox::Button> result;
            // The first button answers 1 and takes Return plus its initial; the second answers 0
            // and takes Escape.
            result.push_back ({ first, 1, { juce::KeyPress (juce::KeyPress::returnKey), firstLetter } });
            result.push_back ({ second, 0, { juce::KeyPress (juce::KeyPress::escapeKey) } });

            // Two buttons of one initial: the letter is the first button's.
            if (secondLetter != firstLetter)
                result.back().keys.push_back (secondLetter);

            return result;
        }
    }

    PedalMessageBox::PedalMessageBox (juce::MessageBoxIconType iconTypeIn, const juce::String& title,
                                      const juce::String& messageIn, std::vector<Button> buttonsIn)
        : juce::Component (title),
          iconType (iconTypeIn),
          message (messageIn),
          buttonSpecs (std::move (buttonsIn))
    {
        // The component's name is the title, which paint draws through getName; setTitle and
        // setDescription hand the title and message to accessibility clients.
        setTitle (title);
        setDescription (message);
        setWantsKeyboardFocus (true);
        // In front of everything in the window, the preset name dialog (itself on top) included.
        setAlwaysOnTop (true);

        for (const auto& spec : buttonSpecs)
        {
            auto* button = buttons.add (new juce::TextButton (spec.text));
            // The box keeps the focus, so that Return and Escape always reach it.
            button->setWantsKeyboardFocus (false);
            // Each button captures its own result and goes through answer, which admits only the
            // first answer.
            button->onClick = [this, result = spec.result] { answer (result); };
            addAndMakeVisible (button);
        }
    }

    PedalMessageBox::PedalMessageBox (const juce::MessageBoxOptions& options)
        : PedalMessageBox (options.getIconType(), options.getTitle(), options.getMessage(), buttonsFor (options))
    {
    }

    PedalMessageBox::~PedalMessageBox() = default;

    void PedalMessageBox::show (juce::Component& parent, std::function<void (int)> onResult)
    {
        // The box spans the whole parent, so the veil covers it and clicks outside the panel land
        // on the box.
        setBounds (parent.getLocalBounds());
        parent.addAndMakeVisible (this);
        toFront (false);

        // The callback runs after the box has left the modal stack; a box deleted by then means
        // its owner has gone, and the answer with it.
        juce::Component::SafePointer<PedalMessageBox> self (this);
        // The last argument, false, keeps the modal stack from deleting the box; its owner stays
        // responsible for it.
        enterModalState (true,
                         juce::ModalCallbackFunction::create ([self, onResult = std::move (onResult)] (int result)
                                                              {
                                                                  if (self != nullptr && onResult != nullptr)
                                                                      onResult (result);
                                                              }),
                         false);
    }

    // Texts come back in spec order, which is also the order of the buttons on screen.
    juce::StringArray PedalMessageBox::getButtonTexts() const
    {
        juce::StringArray texts;

        for (const auto& spec : buttonSpecs)
            texts.add (spec.text);

        return texts;
    }

    // The first button whose text matches, or nullptr when none does.
    juce::TextButton* PedalMessageBox::findButton (const juce::String& text) const
    {
        for (auto* button : buttons)
            if (button->getButtonText() == text)
                return button;

        return nullptr;
    }

    void PedalMessageBox::answer (int result)
    {
        // The first answer counts: a second click before the callback has run changes nothing.
        if (answered)
            return;

        answered = true;
        exitModalState (result);
    }

    bool PedalMessageBox::keyPressed (const juce::KeyPress& key)
    {
        // Specs are checked in order, so a key listed under two specs answers with the earlier
        // one.
        for (const auto& spec : buttonSpecs)
            for (const auto& shortcut : spec.keys)
                if (key == shortcut)
                {
                    answer (spec.result);
                    return true;
                }

        return false;
    }

    // Keeps the box covering the parent after the parent is resized; resized then re-centres the
    // panel.
    void PedalMessageBox::parentSizeChanged()
    {
        if (auto* parent = getParentComponent())
            setBounds (parent->getLocalBounds());
    }

    void PedalMessageBox::inputAttemptWhenModal()
    {
        // A click elsewhere brings the box back to the front with the focus; no alert sound, which
        // on Linux the framework writes to the host's standard output.
        toFront (true);
    }

    std::unique_ptr<juce::AccessibilityHandler> PedalMessageBox::createAccessibilityHandler()
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
    }

    int PedalMessageBox::getIconSpace() const noexcept
    {
        // With an icon the text starts 36 + 12 = 48 px further right; without one it starts at the
        // content's left edge.
        return iconType == juce::MessageBoxIconType::NoIcon ? 0 : iconSize + iconGap;
    }

    int PedalMessageBox::getTextWidth() const noexcept
    {
        // The parent's width less 20 px on each side, capped at 320 and floored at 0. For example,
        // a 300 px parent gives a 260 px panel and 260 - 28 - 48 = 184 px of text beside an icon.
        const auto panelWidth = juce::jmax (0, juce::jmin (getWidth() - 2 * sideMargin, maxPanelWidth));
        return juce::jmax (1, panelWidth - 2 * padding - getIconSpace());
    }

    juce::GlyphArrangement PedalMessageBox::layOutMessage (float width) const
    {
        // Wrapped at spaces, and inside a word too long for a line (a folder's path).
        juce::GlyphArrangement glyphs;
        const auto font = tamsel::compat::makeFont (messageFontHeight);
        // The first baseline sits at the font's ascent, so the first line's top is at y = 0 and
        // the bounding box's bottom is the text's height.
        glyphs.addJustifiedText (font, message, 0.0f, font.getAscent(), width, juce::Justification::left);
        return glyphs;
    }

    int PedalMessageBox::getMessageHeight() const
    {
        const auto glyphs = layOutMessage ((float) getTextWidth());
        // The bottom of all glyphs, whitespace included, rounded up; an empty message takes no
        // height.
        return glyphs.getNumGlyphs() > 0 ? (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getBottom()) : 0;
    }

    juce::Rectangle<int> PedalMessageBox::getPanelBounds() const
    {
        const auto panelWidth = juce::jmax (0, juce::jmin (getWidth() - 2 * sideMargin, maxPanelWidth));
        const auto messageHeight = getMessageHeight();
        // The taller of the icon and the title block; for example, a 40 px message gives 20 + 6 +
        // 40 = 66, which beats the 36 px icon.
        const auto contentHeight = juce::jmax (iconType == juce::MessageBoxIconType::NoIcon ? 0 : iconSize,
                                               titleHeight + titleGap + messageHeight);
        // Padding, content, gap, button row and padding, e.g. 14 + 66 + 14 + 26 + 14 = 134. It is
        // clamped to the parent's height less 8 px top and bottom and then centred in the box.
        const auto wanted = padding + contentHeight + buttonGap + buttonHeight + padding;
        const auto panelHeight = juce::jmax (0, juce::jmin (wanted, getHeight() - 2 * minVerticalMargin));

        return juce::Rectangle<int> (panelWidth, panelHeight).withCentre (getLocalBounds().getCentre());
    }

    void PedalMessageBox::resized()
    {
        const auto panel = getPanelBounds();
        // The button row is the bottom 26 px inside the panel's padding.
        auto row = panel.reduced (padding).removeFromBottom (buttonHeight);

        // Starting one spacing below zero means n buttons add only n - 1 gaps, e.g. two 80 px
        // buttons total 168.
        int total = -buttonSpacing;

        for (auto* button : buttons)
        {
            button->changeWidthToFitText (buttonHeight);
            button->setSize (juce::jmax (minButtonWidth, button->getWidth()), buttonHeight);
            total += button->getWidth() + buttonSpacing;
        }

        // Centred under the text, in the order given.
        auto x = row.getX() + juce::jmax (0, (row.getWidth() - total) / 2);

        for (auto* button : buttons)
        {
            button->setTopLeftPosition (x, row.getY());
            x += button->getWidth() + buttonSpacing;
        }
    }

    void PedalMessageBox::paint (juce::Graphics& g)
    {
        // The veil is painted even when the parent is too small for a panel; then it is all that
        // is drawn.
        g.fillAll (veilColour);

        const auto panel = getPanelBounds();

        if (panel.isEmpty())
            return;

        g.setColour (panelColour);
        g.fillRoundedRectangle (panel.toFloat(), 6.0f);
        g.setColour (panelOutlineColour);
        g.drawRoundedRectangle (panel.toFloat(), 6.0f, 1.0f);

        // Clipping to the panel keeps icon and text inside it when the height clamp makes the
        // panel smaller than its content.
        g.reduceClipRegion (panel);
        const auto content = panel.reduced (padding);

        if (iconType != juce::MessageBoxIconType::NoIcon)
        {
            const auto area = content.withSize (iconSize, iconSize).toFloat();
            juce::Path icon;
            char character = '?';

            if (iconType == juce::MessageBoxIconType::WarningIcon)
            {
                character = '!';
                // Apex at the top centre, base along the bottom of the icon square.
                icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
                icon = icon.createPathWithRoundedCorners (3.0f);
                g.setColour (warningIconColour);
            }
            else
            {
                // Only InfoIcon gets an i; every other icon type besides WarningIcon gets a
                // question mark on a disc.
                character = iconType == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
                icon.addEllipse (area);
                g.setColour (questionIconColour);
            }

            // The character is cut out of the shape, as the framework's own boxes draw it.
            juce::GlyphArrangement glyphs;
            // The character is fitted into the lower 90 % of the icon square at 70 % of its
            // height.
            glyphs.addFittedText (tamsel::compat::makeFont (area.getHeight() * 0.7f, true),
                                  juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                                  area.getX(), area.getY() + area.getHeight() * 0.1f, area.getWidth(), area.getHeight() * 0.9f,
                                  juce::Justification::centred, 1);
            // The glyph's outline joins the shape's path, and with even-odd filling the overlap is
            // left unfilled, so the character shows as a hole.
            glyphs.createPath (icon);
            icon.setUsingNonZeroWinding (false);
            g.fillPath (icon);
        }

        const auto textX = content.getX() + getIconSpace();
        const auto textWidth = getTextWidth();

        g.setColour (titleColour);
        g.setFont (tamsel::compat::makeFont (titleFontHeight, true));
        // The title is cut to one 20 px line at the text width.
        g.drawText (getName(), textX, content.getY(), textWidth, titleHeight, juce::Justification::centredLeft, true);

        const auto messageTop = content.getY() + titleHeight + titleGap;
        const auto messageBottom = content.getBottom() - buttonHeight - buttonGap;
        // The message is clipped between the title and the buttons, so text taller than a clamped
        // panel is cut instead of running over the buttons.
        g.reduceClipRegion (textX, messageTop, textWidth, juce::jmax (0, messageBottom - messageTop));
        g.setColour (messageColour);
        // Laid out at the same width getMessageHeight measures with, so the drawn lines wrap
        // exactly as the panel was sized for.
        layOutMessage ((float) textWidth).draw (g, juce::AffineTransform::translation ((float) textX, (float) messageTop));
    }
}

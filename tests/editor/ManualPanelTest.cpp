/*
 * Checks the manual panel from outside: the attributed text it builds, its child widgets and
 * colours, the arithmetic that sizes the scrolled content from the panel width, and how scrolling,
 * resizing and hiding affect the view position. ManualPanelTestAccess hands the tests references
 * to the panel's own viewport, content, title, close button, text and layout, so each check reads
 * the live objects. Every test builds its own panel, and the sizes only hold after setSize, which
 * lays the children out.
 */
#include <gtest/gtest.h>

#include "editor/ManualPanel.h"
#include "support/ComponentTestSupport.h"

#include <cmath>

namespace vevodovaru
{
    // Each accessor returns a reference, not a copy, so tests can scroll the real viewport or
    // listen to the real content; content and the two text accessors dereference the panel's
    // content pointer, which must already be set when the panel is constructed.
    struct ManualPanelTestAccess
    {
        static ManualPanel::Content& content (ManualPanel& p)     { return *p.content; }
        static juce::Viewport& viewport (ManualPanel& p)          { return p.viewport; }
        static juce::Label& title (ManualPanel& p)                { return p.titleLabel; }
        static juce::TextButton& closeButton (ManualPanel& p)     { return p.closeButton; }
        // The text and layout are read through the content component, the same object the viewport
        // scrolls.
        static const juce::AttributedString& text (ManualPanel& p) { return p.content->manualText; }
        static const juce::TextLayout& layout (ManualPanel& p)    { return p.content->layout; }
    };
}

namespace
{
    using vevodovaru::ManualPanel;
    using Access = vevodovaru::ManualPanelTestAccess;

    // The panel's background as the snapshot checks read it: the scroll bar area and the inset
    // point (8, 8) must match it exactly, alpha included.
    const juce::Colour panelColour { 0xff1e1e20 };

    // Builds a left-button event on target at pos, with downPos as the press point and dragged
    // marking movement since the press, so a drag can be measured from where it began.
    juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> pos, juce::Point<float> downPos,
                                   bool dragged)
    {
        return vevodovaru::test::makeMouseEvent (target, pos, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                 downPos, juce::Time::getCurrentTime(), dragged);
    }

    // Counts the content's moves and resizes, which the viewport's own scrolling also causes.
    struct BoundsChangeCounter : juce::ComponentListener
    {
        // Starts at zero; a count still zero after a resize means the content's bounds were never
        // set again.
        int count = 0;
        void componentMovedOrResized (juce::Component&, bool, bool) override { ++count; }
    };

    // The manual's text split at its line feeds.
    juce::StringArray linesOf (const juce::String& text)
    {
        // addTokens keeps empty tokens between adjacent line feeds and after the last one, and no
        // quote characters are given, so a text ending in two line feeds yields empty entries that
        // the tests count.
        juce::StringArray lines;
        lines.addTokens (text, "\n", {});
        return lines;
    }

    const char* const expectedTitles[] = { "The Pedal", "Presets", "Calibration",
                                           "Auto-Calibrate", "Help", "About" };

    juce::String bodyOf (ManualPanel& panel, int section)
    {
        return linesOf (Access::text (panel).getText())[section * 3 + 1];
    }
}

TEST (ManualPanel, HoldsTheSixSectionsInOrderTitleLineThenBodyThenEmptyLine)
{
    ManualPanel panel;
    const auto& text = Access::text (panel);

    // title \n body \n \n, six times: 18 lines and a final empty one after the last line feed.
    const auto lines = linesOf (text.getText());
    ASSERT_EQ (lines.size(), 6 * 3 + 1);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (lines[i * 3], juce::String (expectedTitles[i]));
        EXPECT_TRUE (lines[i * 3 + 1].isNotEmpty()) << expectedTitles[i];
        EXPECT_TRUE (lines[i * 3 + 2].isEmpty()) << expectedTitles[i];
    }
    EXPECT_TRUE (lines[18].isEmpty());

    // Left-justified, wrapped by word and with no extra line spacing, which the reference layouts
    // in the later tests also assume.
    EXPECT_EQ (text.getJustification(), juce::Justification (juce::Justification::left));
    EXPECT_EQ (text.getWordWrap(), juce::AttributedString::byWord);
    EXPECT_EQ (text.getLineSpacing(), 0.0f);

    // One run per title (15 bold, 0xfff2eee6) and one per body (13 plain, 0xc7ffffff), each
    // covering its line feeds.
    ASSERT_EQ (text.getNumAttributes(), 12);
    // position walks the text: each run must begin where the previous one ended, so the twelve
    // runs tile the text with no gap or overlap.
    int position = 0;
    for (int i = 0; i < 12; ++i)
    {
        const auto& run = text.getAttribute (i);
        const bool isTitle = (i % 2) == 0;
        // A title run is the title and its line feed; a body run is the body, its line feed and
        // the blank line's. For section 0 the title run "The Pedal\n" is 10 characters long, so it
        // is [0, 10) and the body run starts at 10.
        const auto expected = isTitle ? juce::String (expectedTitles[i / 2]) + "\n"
                                      : lines[(i / 2) * 3 + 1] + "\n\n";
        EXPECT_EQ (run.range, juce::Range<int> (position, position + expected.length())) << i;
        EXPECT_EQ (text.getText().substring (run.range.getStart(), run.range.getEnd()), expected) << i;
        EXPECT_EQ (run.font.getHeight(), isTitle ? 15.0f : 13.0f) << i;
        EXPECT_EQ (run.font.isBold(), isTitle) << i;
        EXPECT_EQ (run.colour, juce::Colour (isTitle ? 0xfff2eee6 : 0xc7ffffff)) << i;
        position = run.range.getEnd();
    }
    // The last run must end at the text's end, so no trailing character is left without a font and
    // colour.
    EXPECT_EQ (position, text.getText().length());
}

TEST (ManualPanel, BodiesNameThePedalsControlsTheSupportAddressAndTheNotices)
{
    ManualPanel panel;

    // The pedal artwork labels the knobs RATE and DEPTH; the manual uses the same words.
    EXPECT_TRUE (bodyOf (panel, 0).contains ("RATE"));
    EXPECT_TRUE (bodyOf (panel, 0).contains ("DEPTH"));
    EXPECT_TRUE (bodyOf (panel, 1).contains ("RATE"));
    // The whole text is searched, titles included, so the old word cannot survive anywhere.
    EXPECT_FALSE (Access::text (panel).getText().contains ("SPEED"));

    // Help names one address; About points at the notices file.
    const auto help = bodyOf (panel, 4);
    // Takes the text after the first "Write to " up to the next ". "; if the first marker is
    // missing the result is empty, and if the second is missing it runs to the end, so the @
    // checks below then fail.
    const auto address = help.fromFirstOccurrenceOf ("Write to ", false, false).upToFirstOccurrenceOf (". ", false, false);
    // Equal first and last positions allow at most one @; together with the next check, which
    // needs one past position 0, exactly one with something before it.
    EXPECT_EQ (address.indexOfChar ('@'), address.lastIndexOfChar ('@'));
    EXPECT_GT (address.indexOfChar ('@'), 0) << help;
    // Neither a space nor a quote may sit inside the address, so the sentence around it cannot
    // have been cut in the wrong place.
    EXPECT_FALSE (address.containsAnyOf (" \"")) << address;
    EXPECT_TRUE (bodyOf (panel, 5).contains ("THIRD_PARTY_NOTICES.txt"));

    // The em dash of the picker's "Not listed" item survives as one character.
    EXPECT_TRUE (bodyOf (panel, 3).contains (juce::String (juce::CharPointer_UTF8 ("Not listed \xe2\x80\x94 use average"))));
}

TEST (ManualPanel, BuildsItsChildrenAsTheEditorExpects)
{
    ManualPanel panel;
    auto& viewport = Access::viewport (panel);

    // The panel's own heading, larger (17) than the section titles (15) and bold like them, in the
    // same title colour.
    EXPECT_EQ (Access::title (panel).getText(), "Orn-Vesk Manual");
    EXPECT_EQ (Access::title (panel).getFont().getHeight(), 17.0f);
    EXPECT_TRUE (Access::title (panel).getFont().isBold());
    EXPECT_EQ (Access::title (panel).findColour (juce::Label::textColourId), juce::Colour (0xfff2eee6));

    auto& close = Access::closeButton (panel);
    EXPECT_EQ (close.getButtonText(), "Close");
    EXPECT_EQ (close.getComponentID(), "manualCloseButton");
    EXPECT_EQ (close.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff202026));
    EXPECT_EQ (close.findColour (juce::TextButton::textColourOffId), juce::Colour (0xd9ffffff));

    // The viewport must show the panel's own content object, so the access struct and the scroll
    // position refer to the same component.
    EXPECT_EQ (viewport.getViewedComponent(), &Access::content (panel));
    EXPECT_TRUE (viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());
    // The thickness follows the look-and-feel's default, so the layout below depends on it only
    // through the viewport's width.
    EXPECT_EQ (viewport.getScrollBarThickness(), panel.getLookAndFeel().getDefaultScrollbarWidth());
    // Both bars, the hidden horizontal one included, are transparent in thumb, track and
    // background; the scrolling test relies on this when it finds only the panel colour where the
    // vertical bar lies.
    for (auto* bar : { &viewport.getVerticalScrollBar(), &viewport.getHorizontalScrollBar() })
    {
        EXPECT_FALSE (bar->isOpaque());
        for (auto id : { juce::ScrollBar::thumbColourId, juce::ScrollBar::trackColourId, juce::ScrollBar::backgroundColourId })
            EXPECT_EQ (bar->findColour (id), juce::Colour (0x00000000));
    }

    // Close calls onClose when set, and does nothing without it.
    EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (close));
    int closes = 0;
    panel.onClose = [&] { ++closes; };
    EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (close));
    EXPECT_EQ (closes, 1);
}

TEST (ManualPanel, LaysOutAtTheEditorSizeWithTextTwentyFourNarrowerAndContentSixteenTaller)
{
    ManualPanel panel;
    // 360 x 649 is the editor size used throughout these tests.
    panel.setSize (360, 649);

    // With a 16 margin: the close button is 100 x 30 at 360 - 16 - 100 = 244; the title fills the
    // row from 16 to 244, width 228; the viewport starts below the row at 16 + 30 = 46 and is 360
    // - 32 = 328 wide and 649 - 46 - 16 = 587 tall.
    EXPECT_EQ (Access::closeButton (panel).getBounds(), juce::Rectangle<int> (244, 16, 100, 30));
    EXPECT_EQ (Access::title (panel).getBounds(), juce::Rectangle<int> (16, 16, 228, 30));
    EXPECT_EQ (Access::viewport (panel).getBounds(), juce::Rectangle<int> (16, 46, 328, 587));

    const auto& layout = Access::layout (panel);
    juce::TextLayout reference;
    // The text width is the viewport's 328 less 24, i.e. 304, and the height limit is far above
    // any manual length, so the panel's layout must give the same line count and height as this
    // reference.
    reference.createLayout (Access::text (panel), 304.0f, 10000000.0f);
    EXPECT_EQ (layout.getNumLines(), reference.getNumLines());
    EXPECT_EQ (layout.getHeight(), reference.getHeight());
    EXPECT_LE (layout.getWidth(), 304.0f);

    auto& content = Access::content (panel);
    // The content keeps the viewport's full width; only the text inside it is 24 narrower.
    EXPECT_EQ (content.getWidth(), 328);
    // The content is the text height plus 16, rounded up: a layout 1234.2 tall gives a content
    // 1251 tall.
    EXPECT_EQ (content.getHeight(), (int) std::ceil (layout.getHeight() + 16.0f));
}

TEST (ManualPanel, NarrowViewportsLayTheTextOutOnePixelWide)
{
    struct Case { int panelWidth; int expectedContentWidth; };
    // Viewport width = panel width - 32: 20 and 1 are below 25, 0 is an empty viewport.
    for (const auto c : { Case { 52, 20 }, Case { 33, 1 }, Case { 32, 1 }, Case { 10, 1 }, Case { 0, 1 } })
    {
        ManualPanel panel;
        panel.setSize (c.panelWidth, 300);

        // Panel 52 gives a viewport 20 wide, whose text width 20 - 24 would be negative, so the
        // text is laid out 1 pixel wide; the content keeps the viewport width, 20, and never drops
        // below 1, even for an empty viewport or a panel narrower than its margins.
        juce::TextLayout onePixel;
        onePixel.createLayout (Access::text (panel), 1.0f, 10000000.0f);

        auto& content = Access::content (panel);
        EXPECT_EQ (Access::layout (panel).getNumLines(), onePixel.getNumLines()) << c.panelWidth;
        EXPECT_EQ (content.getWidth(), c.expectedContentWidth) << c.panelWidth;
        EXPECT_EQ (content.getHeight(), (int) std::ceil (onePixel.getHeight() + 16.0f)) << c.panelWidth;
    }
}

TEST (ManualPanel, AHeightOnlyChangeLeavesTheContentAlone)
{
    ManualPanel panel;
    panel.setSize (360, 649);
    auto& viewport = Access::viewport (panel);
    // Scrolling down 40 puts the content at y = -40, which the ASSERT confirms before the resize.
    viewport.setViewPosition (0, 40);

    auto& content = Access::content (panel);
    const auto boundsBefore = content.getBounds();
    const auto layoutHeight = Access::layout (panel).getHeight();
    ASSERT_EQ (boundsBefore.getY(), -40);

    // The listener is attached only around the resize, so the scroll above is not counted.
    BoundsChangeCounter counter;
    content.addComponentListener (&counter);
    panel.setSize (360, 500);
    content.removeComponentListener (&counter);

    // A height change must not set the content's bounds at all, not even to the same values, or
    // the view position could be reset.
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (content.getBounds(), boundsBefore);
    EXPECT_EQ (Access::layout (panel).getHeight(), layoutHeight);
    EXPECT_EQ (viewport.getViewPositionY(), 40);

    // A width change lays it out again and keeps the scroll position.
    panel.setSize (300, 500);
    // The new viewport width is 300 - 32 = 268, and the content follows it.
    EXPECT_EQ (content.getWidth(), 268);
    // Narrower text wraps into more lines, so the laid-out text grows taller.
    EXPECT_GT (Access::layout (panel).getHeight(), layoutHeight);
    EXPECT_EQ (viewport.getViewPositionY(), 40);
}

TEST (ManualPanel, ScrollsByWheelAndDragWithAnInvisibleBar)
{
    ManualPanel panel;
    panel.setSize (360, 300); // the text is far taller than the 241 px view
    auto& viewport = Access::viewport (panel);
    auto& content = Access::content (panel);
    auto& bar = viewport.getVerticalScrollBar();

    // Both preconditions must hold, or the bar checks below would pass without a bar to look at.
    ASSERT_GT (content.getHeight(), viewport.getHeight());
    ASSERT_TRUE (bar.isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());

    // Where the bar lies, the panel shows only its own background.
    const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds());
    // The bar's bounds are relative to the viewport; adding the viewport's position moves them
    // into panel coordinates, those of the snapshot.
    const auto barArea = bar.getBounds() + viewport.getPosition();
    // Every seventh row and every column is sampled; ASSERT stops at the first mismatch, so a
    // visible bar reports one pixel rather than thousands.
    for (int y = barArea.getY(); y < barArea.getBottom(); y += 7)
        for (int x = barArea.getX(); x < barArea.getRight(); ++x)
            ASSERT_EQ (snapshot.getPixelAt (x, y).getARGB(), panelColour.getARGB()) << x << "," << y;

    // The wheel over the text scrolls it.
    const juce::MouseWheelDetails wheelDown { 0.0f, -0.5f, false, false, false };
    // A negative deltaY is a downward turn, so the view must move from 0 toward the end; the event
    // is given to the content, not the viewport, so the wheel has to work over the text itself.
    content.mouseWheelMove (mouseEventAt (content, { 100.0f, 50.0f }, { 100.0f, 50.0f }, false), wheelDown);
    const int afterWheel = viewport.getViewPositionY();
    EXPECT_GT (afterWheel, 0);

    // Dragging where the thumb lies moves the view in proportion.
    viewport.setViewPosition (0, 0);
    // The press at y = 2, near the top of the bar, lands on the thumb, which sits at the top while
    // the view is at 0; the drag then moves 40 pixels down.
    const float x = (float) bar.getWidth() * 0.5f;
    bar.mouseDown (mouseEventAt (bar, { x, 2.0f }, { x, 2.0f }, false));
    bar.mouseDrag (mouseEventAt (bar, { x, 42.0f }, { x, 2.0f }, true));
    bar.mouseUp (mouseEventAt (bar, { x, 42.0f }, { x, 2.0f }, true));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the bar tells its listeners asynchronously
    EXPECT_GT (viewport.getViewPositionY(), 40); // the thumb is shorter than the bar

    // The scroll position survives hiding and showing.
    const int position = viewport.getViewPositionY();
    // Hiding and showing again must not reset the viewport, so reopening the manual returns to the
    // same place.
    panel.setVisible (false);
    panel.setVisible (true);
    EXPECT_EQ (viewport.getViewPositionY(), position);
}

TEST (ManualPanel, Snapshots)
{
    ManualPanel panel;
    panel.setSize (360, 649);
    // Written out for inspection; the image shows the top of the text.
    vevodovaru::test::writeSnapshot (panel.createComponentSnapshot (panel.getLocalBounds()), "manual-top");

    auto& viewport = Access::viewport (panel);
    viewport.setViewPosition (0, Access::content (panel).getHeight()); // clamped to the end
    // The furthest the view can go is the content height minus the viewport height, so a request
    // for the full height lands there.
    EXPECT_EQ (viewport.getViewPositionY(), Access::content (panel).getHeight() - viewport.getHeight());
    vevodovaru::test::writeSnapshot (panel.createComponentSnapshot (panel.getLocalBounds()), "manual-scrolled");

    // Frame and background: outline at the edge, panel colour inside.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    // (8, 8) lies inside the frame and must show the plain background, while (0, 300) on the left
    // edge is covered by the outline.
    EXPECT_EQ (image.getPixelAt (8, 8).getARGB(), panelColour.getARGB());
    EXPECT_NE (image.getPixelAt (0, 300).getARGB(), panelColour.getARGB());
}

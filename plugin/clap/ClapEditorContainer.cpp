/*
 * Embeds the processor's editor in a CLAP host window and keeps the container's size equal to the
 * editor's scaled bounds. The constructor takes the editor, applies the scale and starts a 20 ms
 * timer that hands on X events Xlib has already read. setHostScale and attachToHostWindow apply
 * the scale again, and childBoundsChanged reports the editor's own resizes through
 * onPhysicalSizeChanged. The fitting flag is set while the container itself scales or moves the
 * editor, so that those bound changes do not re-enter the fit or reach the callback.
 */
#include "plugin/clap/ClapEditorContainer.h"
#include "plugin/clap/ClapEventLoop.h"

#include <cmath>

namespace tamsel
{
    namespace
    {
        constexpr int windowEventsPeriodMs = 20;
    }

    ClapEditorContainer::ClapEditorContainer (juce::AudioProcessor& processor)
    {
        setOpaque (true);
        // The editor may be null. The container then stays empty and reports a physical size of 0
        // by 0.
        editor.reset (processor.createEditorIfNeeded());

        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            applyScale();
        }

        // The timer runs even without an editor.
        startTimer (windowEventsPeriodMs);
    }

    ClapEditorContainer::~ClapEditorContainer()
    {
        // The timer stops first, so no event delivery runs while the editor is torn down.
        stopTimer();

        if (editor != nullptr)
        {
            removeChildComponent (editor.get());
            editor.reset(); // tells the processor its editor has gone
        }
    }

    void ClapEditorContainer::setHostScale (std::optional<double> scale)
    {
        // A scale of 0, a negative scale, NaN or infinity counts as no host scale, so the
        // display's own scale is used.
        if (scale.has_value() && ! (*scale > 0.0 && std::isfinite (*scale)))
            scale.reset();

        hostScale = scale;
        applyScale();
    }

    void ClapEditorContainer::attachToHostWindow (void* nativeWindow)
    {
        addToDesktop (0, nativeWindow);
        // The display the window landed on may scale differently from the primary one.
        applyScale();
        setVisible (true);
    }

    int ClapEditorContainer::getPhysicalWidth() const
    {
        // A 400-pixel-wide editor at an effective scale of 1.5 reports 600 physical pixels.
        return editor != nullptr ? (int) std::lround (editor->getWidth() * getEffectiveScale()) : 0;
    }

    int ClapEditorContainer::getPhysicalHeight() const
    {
        return editor != nullptr ? (int) std::lround (editor->getHeight() * getEffectiveScale()) : 0;
    }

    // While the window is open no key press or click waits in Xlib's queue for the next event.
    void ClapEditorContainer::timerCallback()
    {
        ClapEventLoop::deliverQueuedWindowEvents();
    }

    void ClapEditorContainer::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
    }

    void ClapEditorContainer::childBoundsChanged (juce::Component* child)
    {
        // Bound changes of other children are ignored, and so are changes the container makes
        // itself while fitting.
        if (child != editor.get() || fitting)
            return;

        fitToEditor();

        if (onPhysicalSizeChanged != nullptr)
            onPhysicalSizeChanged (getPhysicalWidth(), getPhysicalHeight());
    }

    // The framework already maps its logical pixels onto the display's physical ones by this factor.
    double ClapEditorContainer::getPlatformScale() const
    {
        if (auto* peer = getPeer())
            return peer->getPlatformScaleFactor();

        const auto& desktop = juce::Desktop::getInstance();

        if (auto* display = desktop.getDisplays().getPrimaryDisplay())
            if (display->scale > 0.0)
                return display->scale / (double) desktop.getGlobalScaleFactor();

        return 1.0;
    }

    double ClapEditorContainer::getEffectiveScale() const
    {
        return hostScale.value_or (getPlatformScale());
    }

    void ClapEditorContainer::applyScale()
    {
        if (editor == nullptr)
            return;

        const auto platformScale = getPlatformScale();
        // Only the part of the scale the platform does not already apply goes to the editor. A
        // host scale of 2.0 over a platform scale of 1.25 gives 1.6, for 2.0 in total. With no
        // host scale the result is 1.
        const auto editorScale = platformScale > 0.0 ? getEffectiveScale() / platformScale : 1.0;

        {
            // Scaling the editor changes its bounds in the parent. The guard keeps that change
            // from triggering childBoundsChanged's fit and callback.
            const juce::ScopedValueSetter<bool> guard (fitting, true);
            editor->setScaleFactor ((float) editorScale);
        }

        fitToEditor();
    }

    void ClapEditorContainer::fitToEditor()
    {
        if (editor == nullptr)
            return;

        const juce::ScopedValueSetter<bool> guard (fitting, true);
        const auto area = editor->getBoundsInParent();
        // getBoundsInParent includes the scale transform. The editor is shifted so that its scaled
        // area starts at the container's origin, and the container then takes that area's size.
        editor->setTopLeftPosition (editor->getPosition() - area.getPosition());
        setSize (area.getWidth(), area.getHeight());
    }
}

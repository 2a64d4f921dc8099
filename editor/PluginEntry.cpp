#include "engine/VevodoVaruProcessor.h"

// The one place where the processor meets its editor. Both functions live in this object file so
// that a wrapper's reference to createPluginFilter always brings createEditor along, and the
// engine library itself carries no editor code.

namespace vevodovaru
{
    // TEMPORARY: the framework's generic editor stands in until the pedal editor lands, so hosts
    // and validators can open a window.
    juce::AudioProcessorEditor* VevodoVaruProcessor::createEditor()
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*this);
        editor->setSize (360, 649); // the pedal window's size, which hosts may remember
        editor->setResizable (false, false);
        return editor;
    }
}

// The framework's plug-in entry: both wrappers create the processor through it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vevodovaru::VevodoVaruProcessor();
}

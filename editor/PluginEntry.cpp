#include "editor/VevodoVaruEditor.h"
#include "engine/VevodoVaruProcessor.h"

// The one place where the processor meets its editor. Both functions live in this object file so
// that a wrapper's reference to createPluginFilter always brings createEditor along, and the
// engine library itself carries no editor code.

namespace vevodovaru
{
    juce::AudioProcessorEditor* VevodoVaruProcessor::createEditor()
    {
        return new VevodoVaruEditor (*this);
    }
}

// The framework's plug-in entry: both wrappers create the processor through it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vevodovaru::VevodoVaruProcessor();
}

#include "editor/PresetFiles.h"

// STUB: replaced by the preset files' implementation.
namespace vevodovaru
{
    juce::String readPresetName (const void*, int) { return {}; }
    PresetParams parsePresetParams (const void*, int) { return {}; }
}

#pragma once

#include <juce_core/juce_core.h>

namespace vevodovaru
{
    // The sound settings of a preset text: normalised rate and depth. When ok is false the text
    // held no usable "params" object and the values mean nothing.
    struct PresetParams
    {
        float rate = 0.5f;
        float depth = 0.5f;
        bool ok = false;
    };

    // The preset's "name", or empty text for anything unusable. Never throws.
    juce::String readPresetName (const void* data, int numBytes);

    // The preset's "params", clamped to 0..1. Never throws.
    PresetParams parsePresetParams (const void* data, int numBytes);
}

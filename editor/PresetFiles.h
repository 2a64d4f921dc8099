#pragma once

#include <juce_core/juce_core.h>

#include <string>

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

    // "Orn-Vesk/Presets" below the user's application-data folder: one folder for every instance
    // and both plug-in formats, so a preset saved in one loads in the other.
    juce::File getUserPresetFolder();

    // The name a preset is saved under: the wanted name without surrounding white space, or
    // "Untitled Preset" when nothing is left.
    juce::String makePresetName (const juce::String& wantedName);

    // The file name of a user preset: the name made legal for file systems, plus ".preset".
    juce::String makePresetFileName (const juce::String& presetName);

    // The text of a user preset file: 2-space indented JSON with sorted keys, line feeds only,
    // UTF-8 unescaped and each value in the shortest form that reads back to the same double.
    std::string makePresetText (const juce::String& presetName, float rate, float depth);

    // Puts the text under target in a single rename from a fresh "saving_<32 hex>.preset" sibling,
    // so readers and a crash at any moment find either the old or the new complete preset under
    // that name. On failure the target is untouched, the sibling is gone, and the result says why.
    juce::Result writePresetFile (const juce::File& target, const std::string& text);
}

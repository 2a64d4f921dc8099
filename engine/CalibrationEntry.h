#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

namespace vevodovaru
{
    // One device of the calibration table: an audio interface, or a microphone preamp whose
    // "level" is its minimum gain in dB (used in the same place as an interface's level).
    struct CalibrationEntry
    {
        juce::String brand;
        juce::String model;
        juce::String generation;          // empty for preamps
        bool isPreamp = false;
        bool hasInstrumentLevel = false;
        double instrumentLevelDbu = 0.0;  // meaningful only with hasInstrumentLevel
        bool hasMicLevel = false;
        double micLevelDbu = 0.0;         // meaningful only with hasMicLevel
        bool approximate = false;
        juce::String confidence;          // "high", "medium" or "unverified"
        juce::String source;

        // Builds an entry from one element of the document's "interfaces" or "preamps" list.
        // Missing members keep the defaults above. Throws nlohmann::json::exception for a value
        // that is not an object or a member of the wrong type (a null text or flag, a level
        // written as a string or a boolean); the table's loader turns that into an empty table.
        static CalibrationEntry fromJson (const nlohmann::json& value, bool isPreamp);
    };
}

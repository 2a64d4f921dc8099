#include "engine/CalibrationEntry.h"

#include <nlohmann/json.hpp>

namespace vevodovaru
{
    namespace
    {
        using Json = nlohmann::json;

        // dBV is referenced to 1 V, dBu to 0.7746 V: 20 log10 (1 / 0.7746) = 2.218 dB.
        constexpr double dbvToDbu = 2.218;

        juce::String readText (const Json& entry, const char* key)
        {
            const auto it = entry.find (key);
            if (it == entry.end())
                return {};

            // get_ref throws for anything but a string, null included.
            const auto& text = it->get_ref<const std::string&>();
            return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
        }

        // A present, non-null level member, or nullptr. The library would quietly turn a boolean
        // into 0 or 1, so anything but a number is rejected here.
        const Json* findLevel (const Json& entry, const char* key)
        {
            const auto it = entry.find (key);
            if (it == entry.end() || it->is_null())
                return nullptr;

            if (! it->is_number())
                throw Json::type_error::create (302, std::string ("level \"") + key + "\" must be a number, but is "
                                                         + it->type_name(), &*it);
            return &*it;
        }
    }

    CalibrationEntry CalibrationEntry::fromJson (const nlohmann::json& value, bool isPreamp)
    {
        if (! value.is_object())
            throw Json::type_error::create (302, std::string ("calibration entry must be an object, but is ")
                                                     + value.type_name(), &value);

        CalibrationEntry entry;
        entry.isPreamp = isPreamp;
        entry.brand = readText (value, "brand");
        entry.model = readText (value, "model");
        entry.generation = readText (value, "generation");

        if (const auto it = value.find ("approximate"); it != value.end())
            entry.approximate = it->get_ref<const bool&>();

        entry.confidence = readText (value, "confidence");
        entry.source = readText (value, "source");

        // Interfaces quote "di_dbu", preamps "max_input_dbu"; "hiz_dbu" is the same input under
        // another name. A null one is skipped, not taken as "no level".
        for (const char* key : { "di_dbu", "max_input_dbu", "hiz_dbu" })
        {
            if (const Json* level = findLevel (value, key))
            {
                entry.instrumentLevelDbu = level->get<double>();
                entry.hasInstrumentLevel = true;
                break;
            }
        }

        if (! entry.hasInstrumentLevel)
        {
            if (const Json* level = findLevel (value, "hiz_dbv"))
            {
                entry.instrumentLevelDbu = level->get<double>() + dbvToDbu;
                entry.hasInstrumentLevel = true;
            }
        }

        if (const Json* level = findLevel (value, "mic_dbu"))
        {
            entry.micLevelDbu = level->get<double>();
            entry.hasMicLevel = true;
        }

        return entry;
    }
}

#include "editor/PresetFiles.h"

#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

namespace vevodovaru
{
    namespace
    {
        // The strict parse both readers share: one JSON object and nothing but white space after
        // it. Empty for a null pointer, no bytes, any parse error or another root; never throws.
        std::optional<nlohmann::json> parsePresetObject (const void* data, int numBytes)
        {
            if (data == nullptr || numBytes < 1)
                return std::nullopt;

            try
            {
                const auto* begin = static_cast<const char*> (data);
                auto root = nlohmann::json::parse (begin, begin + numBytes, nullptr, false);

                if (! root.is_object())
                    return std::nullopt;

                return root;
            }
            catch (...)
            {
                return std::nullopt;
            }
        }

        // A member of "params": its default when missing, nothing when present but not a number.
        std::optional<double> readParamValue (const nlohmann::json& params, const char* key)
        {
            const auto it = params.find (key);

            if (it == params.end())
                return 0.5;

            if (! it->is_number())
                return std::nullopt;

            return it->get<double>();
        }

        float clampToUnit (double value)
        {
            return static_cast<float> (value < 0.0 ? 0.0 : std::min (value, 1.0));
        }
    }

    juce::String readPresetName (const void* data, int numBytes)
    {
        const auto root = parsePresetObject (data, numBytes);

        if (! root)
            return {};

        const auto it = root->find ("name");

        if (it == root->end() || ! it->is_string())
            return {};

        const auto& name = it->get_ref<const std::string&>();
        return juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));
    }

    PresetParams parsePresetParams (const void* data, int numBytes)
    {
        const auto root = parsePresetObject (data, numBytes);

        if (! root)
            return {};

        const auto params = root->find ("params");

        if (params == root->end() || ! params->is_object())
            return {};

        const auto depth = readParamValue (*params, "depth");
        const auto rate = readParamValue (*params, "rate");

        if (! depth || ! rate)
            return {};

        PresetParams result;
        result.rate = clampToUnit (*rate);
        result.depth = clampToUnit (*depth);
        result.ok = true;
        return result;
    }

    juce::File getUserPresetFolder()
    {
        return tamsel::platform::getRoamingAppDataFolder().getChildFile ("Orn-Vesk/Presets");
    }

    juce::String makePresetName (const juce::String& wantedName)
    {
        const auto trimmed = wantedName.trim();
        return trimmed.isEmpty() ? juce::String ("Untitled Preset") : trimmed;
    }

    juce::String makePresetFileName (const juce::String& presetName)
    {
        // The framework shortens a name to 128 characters, but file systems count bytes: a long
        // name in a non-Latin script would not fit in 255 bytes and could never be saved.
        constexpr size_t maxNameBytes = 255 - 7; // room for ".preset"
        auto legalName = juce::File::createLegalFileName (presetName);

        while (legalName.getNumBytesAsUTF8() > maxNameBytes)
            legalName = legalName.dropLastCharacters (1);

        return legalName + ".preset";
    }

    std::string makePresetText (const juce::String& presetName, float rate, float depth)
    {
        // The default object type keeps keys in byte order: "name" before "params", "depth"
        // before "rate". Doubles are written in their shortest round-trip form and whole numbers
        // keep ".0". A name that is not valid UTF-8 gets replacement characters instead of
        // making the serialisation throw.
        nlohmann::json preset = nlohmann::json::object();
        preset["name"] = presetName.toStdString();

        auto& params = preset["params"];
        params["rate"] = static_cast<double> (rate);
        params["depth"] = static_cast<double> (depth);

        return preset.dump (2, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    juce::Result writePresetFile (const juce::File& target, const std::string& text)
    {
        const auto temporary = target.getParentDirectory()
                                   .getChildFile ("saving_" + juce::Uuid().toString() + ".preset");
        auto outcome = juce::Result::ok();

        {
            juce::FileOutputStream out (temporary, 16384);

            if (out.failedToOpen())
                return out.getStatus();

            // The stream opens an existing file at its end. Something already under this random
            // name belongs to someone else: leave it alone.
            if (out.getPosition() != 0)
                return juce::Result::fail ("A temporary file of that name already exists.");

            const bool written = out.write (text.data(), text.size());
            out.flush();

            if (out.getStatus().failed())
                outcome = out.getStatus();
            else if (! written)
                outcome = juce::Result::fail ("The preset text could not be written.");
        }

        // A full disk can also cut a write short without an error code: only a complete text may
        // replace the old preset.
        if (outcome.wasOk() && temporary.getSize() != static_cast<juce::int64> (text.size()))
            outcome = juce::Result::fail ("The preset file could not be written completely.");

        if (outcome.wasOk())
        {
           #if JUCE_WINDOWS
            // ReplaceFile over an existing preset, a plain move otherwise.
            if (! temporary.replaceFileIn (target))
                outcome = juce::Result::fail ("The preset file could not be replaced.");
           #else
            // One rename replaces an existing preset atomically. The framework's move would
            // delete the old file first, leaving a moment with no preset under this name.
            if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                outcome = juce::Result::fail (std::generic_category().message (errno));
           #endif
        }

        if (outcome.failed())
            temporary.deleteFile();

        return outcome;
    }
}

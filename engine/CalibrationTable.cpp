#include "engine/CalibrationTable.h"

#include "BinaryData.h"

#include <nlohmann/json.hpp>

namespace vevodovaru
{
    namespace
    {
        using Json = nlohmann::json;

        // Iterating a JSON value visits an array's elements, an object's member values (in key
        // order), nothing for null and any other value once: the list may be written any of
        // those ways, and a stray scalar then fails as an entry that is not an object.
        void readEntries (const Json& root, const char* key, bool isPreamps, std::vector<CalibrationEntry>& into)
        {
            const auto it = root.find (key);
            if (it == root.end())
                return;

            for (const auto& element : *it)
                into.push_back (CalibrationEntry::fromJson (element, isPreamps));
        }

        // Replaces target with a present, non-null default; a string or boolean throws.
        void readDefault (const Json& defaults, const char* key, double& target)
        {
            const auto it = defaults.find (key);
            if (it == defaults.end() || it->is_null())
                return;

            if (! it->is_number())
                throw Json::type_error::create (302, std::string ("default \"") + key + "\" must be a number, but is "
                                                         + it->type_name(), &*it);
            target = it->get<double>();
        }
    }

    CalibrationTable::CalibrationTable()
    {
        load();
    }

    void CalibrationTable::load()
    {
        load (BinaryData::interface_calibration_table_json,
              static_cast<std::size_t> (BinaryData::interface_calibration_table_jsonSize));
    }

    void CalibrationTable::load (const char* text, std::size_t size)
    {
        interfaces.clear();
        preamps.clear();
        interfaceDefaultDbu = fallbackInterfaceDbu;
        preampDefaultDbu = fallbackPreampDbu;

        if (text == nullptr)
            return;

        try
        {
            // Strict JSON: no comments, nothing but white space after the root value.
            const auto root = Json::parse (text, text + size);

            if (! root.is_object())
                return;

            readEntries (root, "interfaces", false, interfaces);
            readEntries (root, "preamps", true, preamps);

            if (const auto meta = root.find ("_meta"); meta != root.end() && meta->is_object())
            {
                if (const auto defaults = meta->find ("default_fallback_values");
                    defaults != meta->end() && defaults->is_object())
                {
                    readDefault (*defaults, "interface_default_dbu", interfaceDefaultDbu);
                    readDefault (*defaults, "preamp_default_dbu", preampDefaultDbu);
                }
            }
        }
        catch (...)
        {
            // Syntax errors, wrong member types and exhausted memory alike: a half-read table
            // would offer wrong menu positions, so none is offered at all.
            interfaces.clear();
            preamps.clear();
        }
    }
}

/*
 * Checks how CalibrationTable and CalibrationEntry turn a JSON document into an interface list, a
 * preamp list and two fallback levels. A default-constructed table already holds the shipped
 * document. load replaces it with the given text, or with the shipped document again when called
 * with no arguments. CalibrationEntry::fromJson reads one object: it takes the first non-null
 * instrument level and throws nlohmann::json::exception on a member of the wrong type. Any such
 * failure during load leaves both lists empty, while defaults read before the throw stay.
 * loadText, documentWith and entryFrom build the inputs for the table-driven cases and
 * parameterised suites.
 */
#include "engine/CalibrationTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

using vevodovaru::CalibrationEntry;
using vevodovaru::CalibrationTable;

namespace
{
    // Loads into a default-constructed table, so the shipped entries stay present until load
    // replaces them or, on failure, empties them.
    CalibrationTable loadText (const std::string& text)
    {
        CalibrationTable table;
        table.load (text.data(), text.size());
        return table;
    }

    // A small valid document with one entry in each list, with a hole where a case puts its fault.
    std::string documentWith (const std::string& interfaceExtra, const std::string& defaults)
    {
        // Interface B's object is still open when interfaceExtra is appended, so text such as ,
        // "mic_dbu": "6.0" lands inside it. An empty defaults string leaves
        // default_fallback_values as an empty object, which keeps both defaults.
        return R"({ "_meta": { "default_fallback_values": { )" + defaults + R"( } },
                    "interfaces": [ { "brand": "A", "model": "One", "generation": "all", "di_dbu": 10.0,
                                      "approximate": false, "confidence": "high", "source": "s" },
                                    { "brand": "B", "model": "Two", "generation": "all", "di_dbu": 11.0 )"
             + interfaceExtra + R"( } ],
                    "preamps": [ { "brand": "P", "model": "Pre", "max_input_dbu": 14.0 } ] })";
    }

    // isPreamp comes from the caller, not from the JSON; the default false matches an entry of the
    // interfaces list.
    CalibrationEntry entryFrom (const char* text, bool isPreamp = false)
    {
        return CalibrationEntry::fromJson (nlohmann::json::parse (text), isPreamp);
    }
}

// --- The shipped document --------------------------------------------------------------------------

TEST (CalibrationTableShipped, ReadsEveryEntryInDocumentOrderWithTheDefaults)
{
    // Default construction reads the shipped document, and the counts and the defaults 13.0 and
    // 23.2 below pin its contents.
    const CalibrationTable table;

    ASSERT_EQ (table.interfaces.size(), 54u);
    ASSERT_EQ (table.preamps.size(), 39u);
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, 13.0);
    EXPECT_DOUBLE_EQ (table.preampDefaultDbu, 23.2);

    EXPECT_EQ (table.interfaces.front().model, "Scarlett 2i2");
    EXPECT_EQ (table.interfaces.front().generation, "3rd Gen");
    EXPECT_EQ (table.interfaces.back().model, "Duet 3");
    EXPECT_EQ (table.preamps.front().model, "512c");
    EXPECT_EQ (table.preamps.back().brand, "Buzz Audio");

    for (const auto& e : table.interfaces)
    {
        EXPECT_FALSE (e.isPreamp) << e.model;
        EXPECT_TRUE (e.hasInstrumentLevel || e.hasMicLevel) << e.model;
        EXPECT_TRUE (e.confidence == "high" || e.confidence == "medium") << e.model;
        EXPECT_TRUE (e.source.isNotEmpty()) << e.model;
    }

    // The preamp list is the one that sets isPreamp, leaves generation empty and, in the shipped
    // data, always has an instrument level.
    for (const auto& e : table.preamps)
    {
        EXPECT_TRUE (e.isPreamp) << e.model;
        EXPECT_TRUE (e.hasInstrumentLevel) << e.model;
        EXPECT_TRUE (e.generation.isEmpty()) << e.model;
    }

    // Only these three interfaces fall back to their microphone level.
    for (size_t i = 0; i < table.interfaces.size(); ++i)
        EXPECT_EQ (table.interfaces[i].hasInstrumentLevel, i != 16 && i != 17 && i != 39) << "interface #" << i;

    // The same device listed twice keeps both menu positions with the same values.
    const auto& a = table.interfaces[14];
    const auto& b = table.interfaces[20];
    EXPECT_EQ (a.model, "UAC-2");
    EXPECT_EQ (b.model, a.model);
    EXPECT_DOUBLE_EQ (b.instrumentLevelDbu, a.instrumentLevelDbu);
}

// One expected shipped entry, found by list and index. hasInstrument and hasMic decide whether the
// matching level is compared at all.
struct WorkedEntry
{
    const char* name;
    bool preamp;
    size_t index;
    const char* brand;
    const char* model;
    const char* generation;
    bool hasInstrument;
    double instrument;
    bool hasMic;
    double mic;
    bool approximate;
};

// gtest calls this overload to describe a parameter in failure output, so only the name is printed
// instead of every field.
void PrintTo (const WorkedEntry& e, std::ostream* os) { *os << e.name; }

class CalibrationTableWorkedEntry : public ::testing::TestWithParam<WorkedEntry>
{
};

TEST_P (CalibrationTableWorkedEntry, ReadsTheLevelsOfTheShippedEntry)
{
    // Static, so the shipped document is parsed once for all instantiated cases rather than once
    // per case.
    static const CalibrationTable table;
    const auto& expected = GetParam();
    // preamp chooses the list that index refers to.
    const auto& list = expected.preamp ? table.preamps : table.interfaces;
    ASSERT_LT (expected.index, list.size());
    const auto& e = list[expected.index];

    EXPECT_EQ (e.brand, expected.brand);
    EXPECT_EQ (e.model, expected.model);
    EXPECT_EQ (e.generation, expected.generation);
    EXPECT_EQ (e.isPreamp, expected.preamp);
    EXPECT_EQ (e.approximate, expected.approximate);
    ASSERT_EQ (e.hasInstrumentLevel, expected.hasInstrument);
    if (expected.hasInstrument)
    {
        // Compared within 1e-12 rather than exactly, since levels converted from dBV come out of
        // arithmetic and not straight from the text.
        EXPECT_NEAR (e.instrumentLevelDbu, expected.instrument, 1e-12);
    }
    ASSERT_EQ (e.hasMicLevel, expected.hasMic);
    if (expected.hasMic)
    {
        EXPECT_DOUBLE_EQ (e.micLevelDbu, expected.mic);
    }
}

// The lambda turns each name into the test name, so names must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P (
    Shipped, CalibrationTableWorkedEntry,
    ::testing::Values (
        // dBV figure converted to dBu.
        WorkedEntry { "UR22C", false, 15, "Steinberg", "UR22C", "all", true, 11.218, true, 6.0, true },
        WorkedEntry { "UMC22", false, 16, "Behringer", "UMC22 / UMC-series", "all", false, 0.0, true, -4.0, true },
        WorkedEntry { "U22", false, 19, "Zoom", "U-22", "all", true, 8.7, true, -0.8, false },
        WorkedEntry { "Duet3", false, 53, "Apogee", "Duet 3",
                      "2020 USB-C/DSP (distinct from the 2016 'Duet' 3rd-gen model above)", true, 18.0, false, 0.0, true },
        WorkedEntry { "Api512c", true, 0, "API", "512c", "", true, 14.0, false, 0.0, false },
        WorkedEntry { "Summit2BA221", true, 12, "Summit Audio", "2BA-221", "", true, 15.0, true, -16.0, false },
        WorkedEntry { "TridentNegativeGain", true, 33, "Trident Audio", "80B (500 series)", "", true, -15.0, false, 0.0, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// --- Reading one entry -----------------------------------------------------------------------------

TEST (CalibrationEntryFromJson, PicksTheFirstNonNullLevelInOrder)
{
    struct Case
    {
        const char* json;
        bool hasInstrument;
        double instrument;
    };

    // di_dbu wins over max_input_dbu and hiz_dbv, hiz_dbu wins over hiz_dbv, and a null member
    // counts as absent. Worked case: hiz_dbv 9.0 with the others null gives 11.218, the dBV figure
    // plus 2.218.
    const Case cases[] = {
        { R"({ "di_dbu": null, "max_input_dbu": 14.0 })", true, 14.0 },
        { R"({ "di_dbu": 12 })", true, 12.0 }, // an integer reads as a double
        { R"({ "di_dbu": 9.5, "max_input_dbu": 14.0, "hiz_dbv": 1.0 })", true, 9.5 },
        { R"({ "di_dbu": null, "max_input_dbu": null, "hiz_dbu": -3.0 })", true, -3.0 },
        { R"({ "hiz_dbu": 5.0, "hiz_dbv": 9.0 })", true, 5.0 },
        { R"({ "di_dbu": null, "hiz_dbv": 9.0 })", true, 11.218 },
        { R"({ "di_dbu": null, "hiz_dbu": null, "hiz_dbv": null })", false, 0.0 },
        { R"({})", false, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto e = entryFrom (c.json);
        EXPECT_EQ (e.hasInstrumentLevel, c.hasInstrument) << c.json;
        // When no level is found, instrumentLevelDbu must still read 0.0, so the field holds a
        // defined value even when hasInstrumentLevel is false.
        EXPECT_NEAR (e.instrumentLevelDbu, c.instrument, 1e-12) << c.json;
    }
}

TEST (CalibrationEntryFromJson, MissingMembersKeepTheDefaultsAndTextsDecodeAsUtf8)
{
    // Unknown members such as type and extra are ignored, and isPreamp true comes from the
    // argument alone.
    const auto bare = entryFrom (R"({ "brand": "Zoom", "model": "U-22", "type": "ignored", "extra": [1, 2] })", true);
    EXPECT_EQ (bare.brand, "Zoom");
    EXPECT_EQ (bare.model, "U-22");
    EXPECT_TRUE (bare.generation.isEmpty());
    EXPECT_TRUE (bare.isPreamp);
    EXPECT_FALSE (bare.approximate);
    EXPECT_FALSE (bare.hasMicLevel);
    // Absent members leave the flags false, the mic level at 0.0 and the texts empty.
    EXPECT_DOUBLE_EQ (bare.micLevelDbu, 0.0);
    EXPECT_TRUE (bare.confidence.isEmpty());
    EXPECT_TRUE (bare.source.isEmpty());

    const auto full = entryFrom (R"({ "brand": "Br\u00fcel", "model": "M\u00e9tro \u2013 2", "generation": "Gen 2",
                                      "mic_dbu": -4, "approximate": true, "confidence": "medium",
                                      "source": "manual" })");
    EXPECT_EQ (full.brand, juce::String (juce::CharPointer_UTF8 ("Br\xc3\xbc" "el")));
    EXPECT_EQ (full.model, juce::String (juce::CharPointer_UTF8 ("M\xc3\xa9tro \xe2\x80\x93 2")));
    EXPECT_EQ (full.generation, "Gen 2");
    EXPECT_FALSE (full.isPreamp);
    EXPECT_TRUE (full.approximate);
    EXPECT_TRUE (full.hasMicLevel);
    EXPECT_DOUBLE_EQ (full.micLevelDbu, -4.0);
    EXPECT_EQ (full.confidence, "medium");
    EXPECT_EQ (full.source, "manual");
}

TEST (CalibrationEntryFromJson, RejectsValuesOfTheWrongType)
{
    // Non-object roots and members of the wrong JSON type must throw. Null is accepted for level
    // members but not for texts or approximate, and numbers and booleans are not read as each
    // other.
    const char* cases[] = {
        "12.5",
        "[]",
        "null",
        R"("Focusrite")",
        R"({ "brand": null })",
        R"({ "model": 7 })",
        R"({ "generation": ["all"] })",
        R"({ "approximate": "true" })",
        R"({ "approximate": null })",
        R"({ "approximate": 1 })",
        R"({ "confidence": 1.0 })",
        R"({ "source": {} })",
        R"({ "di_dbu": "12.5" })",
        R"({ "di_dbu": true })",             // the library alone would read this as 1.0
        R"({ "di_dbu": null, "max_input_dbu": "14" })",
        R"({ "hiz_dbv": false })",
        R"({ "mic_dbu": "6.0" })",
        R"({ "mic_dbu": [6.0] })",
    };

    for (const char* json : cases)
        EXPECT_THROW (entryFrom (json), nlohmann::json::exception) << json;
}

// --- Loading a document ----------------------------------------------------------------------------

TEST (CalibrationTableLoad, ReadsAValidDocumentAndItsDefaults)
{
    // preamp_default_dbu written as the integer 20 still reads as 20.0.
    const auto table = loadText (documentWith ("", R"("interface_default_dbu": 12.0, "preamp_default_dbu": 20)"));
    ASSERT_EQ (table.interfaces.size(), 2u);
    ASSERT_EQ (table.preamps.size(), 1u);
    EXPECT_EQ (table.interfaces[1].model, "Two");
    EXPECT_TRUE (table.preamps[0].isPreamp);
    EXPECT_DOUBLE_EQ (table.preamps[0].instrumentLevelDbu, 14.0);
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, 12.0);
    EXPECT_DOUBLE_EQ (table.preampDefaultDbu, 20.0);
}

TEST (CalibrationTableLoad, MissingOrNullPartsKeepTheirDefaults)
{
    struct Case
    {
        const char* json;
        size_t interfaces;
        size_t preamps;
        double interfaceDefault;
        double preampDefault;
    };

    // A _meta or default_fallback_values that is not an object is skipped, not rejected. Entries
    // without brand or model are still counted.
    const Case cases[] = {
        { R"({ "_meta": { "default_fallback_values": { "interface_default_dbu": null } } })", 0, 0, 13.0, 23.2 },
        { R"({ "_meta": { "default_fallback_values": { "interface_default_dbu": 12.0 } } })", 0, 0, 12.0, 23.2 },
        { R"({ "_meta": { "default_fallback_values": { "preamp_default_dbu": -1 } } })", 0, 0, 13.0, -1.0 },
        { R"({ "_meta": { "default_fallback_values": "none" } })", 0, 0, 13.0, 23.2 },
        { R"({ "_meta": { "default_fallback_values": null } })", 0, 0, 13.0, 23.2 },
        { R"({ "_meta": [ { "default_fallback_values": { "interface_default_dbu": 1.0 } } ] })", 0, 0, 13.0, 23.2 },
        { R"({ "_meta": null, "preamps": [ { "max_input_dbu": 9.0 } ] })", 0, 1, 13.0, 23.2 },
        { R"({ "interfaces": [ { "di_dbu": 1.0 }, { "di_dbu": 2.0 } ] })", 2, 0, 13.0, 23.2 },
        { R"({ "interfaces": null, "preamps": [] })", 0, 0, 13.0, 23.2 },
        { R"({})", 0, 0, 13.0, 23.2 },
    };

    for (const auto& c : cases)
    {
        const auto table = loadText (c.json);
        EXPECT_EQ (table.interfaces.size(), c.interfaces) << c.json;
        EXPECT_EQ (table.preamps.size(), c.preamps) << c.json;
        EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, c.interfaceDefault) << c.json;
        EXPECT_DOUBLE_EQ (table.preampDefaultDbu, c.preampDefault) << c.json;
    }
}

TEST (CalibrationTableLoad, ListWrittenAsAnObjectYieldsItsValuesInKeyOrder)
{
    // nlohmann::json keeps object members sorted by key, so a list written as an object yields a
    // before b whatever the written order.
    const auto table = loadText (R"({ "interfaces": { "b": { "model": "second" }, "a": { "model": "first" } } })");
    ASSERT_EQ (table.interfaces.size(), 2u);
    EXPECT_EQ (table.interfaces[0].model, "first");
    EXPECT_EQ (table.interfaces[1].model, "second");
}

// A document that load must reject, with the defaults expected after the failed load.
struct BrokenDocument
{
    const char* name;
    std::string text;
    double interfaceDefault;
    double preampDefault;
};

void PrintTo (const BrokenDocument& d, std::ostream* os) { *os << d.name; }

class CalibrationTableBrokenDocument : public ::testing::TestWithParam<BrokenDocument>
{
};

TEST_P (CalibrationTableBrokenDocument, LeavesBothListsEmpty)
{
    const auto& doc = GetParam();
    CalibrationTable table; // starts with the shipped entries, which the failed load must drop
    ASSERT_FALSE (table.interfaces.empty());

    table.load (doc.text.data(), doc.text.size());

    EXPECT_TRUE (table.interfaces.empty());
    EXPECT_TRUE (table.preamps.empty());
    // Defaults are not restored on failure: a value read before the throw stays, which is why
    // SecondDefaultAsBoolean expects 12.0.
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, doc.interfaceDefault);
    EXPECT_DOUBLE_EQ (table.preampDefaultDbu, doc.preampDefault);
}

// The failures cover wrong-typed members, non-object list elements and non-object roots, plus text
// the parser refuses, such as a comment, trailing content, truncation and empty input.
INSTANTIATE_TEST_SUITE_P (
    Malformed, CalibrationTableBrokenDocument,
    ::testing::Values (
        BrokenDocument { "LevelAsString", documentWith (R"(, "mic_dbu": "6.0")", ""), 13.0, 23.2 },
        BrokenDocument { "ApproximateAsString", documentWith (R"(, "approximate": "false")", ""), 13.0, 23.2 },
        BrokenDocument { "NumberAsListElement",
                         R"({ "interfaces": [ { "di_dbu": 1.0 }, 12.0 ], "preamps": [ { "max_input_dbu": 9.0 } ] })", 13.0, 23.2 },
        BrokenDocument { "ScalarAsList", R"({ "interfaces": [ { "di_dbu": 1.0 } ], "preamps": 14.0 })", 13.0, 23.2 },
        // The lists were read completely before the default failed.
        BrokenDocument { "DefaultAsString", documentWith ("", R"("interface_default_dbu": "13")"), 13.0, 23.2 },
        // The interface default was already replaced when the preamp default failed.
        BrokenDocument { "SecondDefaultAsBoolean",
                         documentWith ("", R"("interface_default_dbu": 12.0, "preamp_default_dbu": true)"), 12.0, 23.2 },
        BrokenDocument { "ArrayRoot", R"([ { "interfaces": [ { "di_dbu": 1.0 } ] } ])", 13.0, 23.2 },
        BrokenDocument { "StringRoot", R"("interfaces")", 13.0, 23.2 },
        BrokenDocument { "NotJson", "interfaces: Focusrite 12.5", 13.0, 23.2 },
        BrokenDocument { "Truncated", documentWith ("", "").substr (0, 120), 13.0, 23.2 },
        BrokenDocument { "Comment", "// levels\n" + documentWith ("", ""), 13.0, 23.2 },
        BrokenDocument { "TrailingText", documentWith ("", "") + " {}", 13.0, 23.2 },
        BrokenDocument { "Empty", "", 13.0, 23.2 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CalibrationTableLoad, NullTextGivesAnEmptyTableAndAReloadRestoresTheShippedOne)
{
    CalibrationTable table;
    // A null pointer with a nonzero size counts as a failed load: both lists empty and the
    // interface default kept at 13.0.
    table.load (nullptr, 100);
    EXPECT_TRUE (table.interfaces.empty());
    EXPECT_TRUE (table.preamps.empty());
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, 13.0);

    const auto small = documentWith ("", R"("interface_default_dbu": 12.0)");
    table.load (small.data(), small.size());
    EXPECT_EQ (table.interfaces.size(), 2u);
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, 12.0);

    // Calling load with no arguments reads the shipped document again, restoring both counts and
    // the interface default.
    table.load();
    EXPECT_EQ (table.interfaces.size(), 54u);
    EXPECT_EQ (table.preamps.size(), 39u);
    EXPECT_DOUBLE_EQ (table.interfaceDefaultDbu, 13.0);
}

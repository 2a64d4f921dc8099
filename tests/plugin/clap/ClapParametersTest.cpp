/*
 * Tests the plug-in's CLAP params extension: the list of five parameters with ids, flags and
 * defaults, fixed ids, value and text conversion in both directions, truncation of text into a
 * host buffer, refusal of unknown ids and bad arguments, and flush outside processing. Each test
 * gets a fresh module, host and instance from the fixture, whose SetUp stops the test unless the
 * module loaded, the instance is valid and it offers the params extension. Parameters are
 * addressed by clapIdFor on their string id.
 */
#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace vevodovaru::test;

namespace
{
    // Expectations for one parameter: its string id, display name, normalised default, the text
    // shown for that default, and whether it is flagged as stepped.
    struct ParameterCase
    {
        const char* id;
        const char* name;
        double defaultValue; // normalised
        const char* defaultText;
        bool stepped;
    };

    // In the order of the host's list. Rate's skew of 0.5 puts 1.0 Hz at sqrt (0.7 / 2.7).
    const ParameterCase parameterCases[] = {
        { "rate",              "Rate",               std::sqrt (0.7 / 2.7),  "1.00",   false },
        { "depth",             "Depth",              0.5,                    "0.500",  false },
        { "footswitch",        "Footswitch",         0.0,                    "EFFECT", true },
        { "calibrationSource", "Calibration Source", 0.0,                    "Line",   false },
        { "calibrationLevel",  "Calibration Level",  32.2 / 60.0,            "12.2",   false },
    };

    // Every test gets its own module, host and plug-in, built in member order before SetUp runs.
    class ClapParameters : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (module.isLoaded()) << module.getError();
            ASSERT_TRUE (plugin.isValid());
            ASSERT_NE (plugin.params, nullptr);
        }

        // Parses typed text for a parameter and formats the result back, so a case checks both
        // conversions at once; a failed parse gives "<refused>".
        std::string textFor (const char* id, const char* typed)
        {
            // Starts outside the normalised range, so a parse that succeeds without writing a
            // value would show up as a wrong text.
            double value = -1.0;

            if (! plugin.params->text_to_value (plugin.get(), clapIdFor (id), typed, &value))
                return "<refused>";

            return plugin.text (clapIdFor (id), value);
        }

        ClapTestModule module;
        ClapTestHost host;
        ClapTestPlugin plugin { module, host };
    };
}

TEST_F (ClapParameters, ListsTheFiveParametersInOrderWithNormalisedRanges)
{
    // Exactly five parameters, matched by index against parameterCases.
    ASSERT_EQ (plugin.params->count (plugin.get()), 5u);

    for (uint32_t index = 0; index < 5; ++index)
    {
        const auto& expected = parameterCases[index];
        SCOPED_TRACE (expected.id);

        clap_param_info_t info {};
        ASSERT_TRUE (plugin.params->get_info (plugin.get(), index, &info));
        EXPECT_EQ (info.id, clapIdFor (expected.id));
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_STREQ (info.module, "");
        // Every parameter is automatable; only the footswitch is also stepped.
        EXPECT_EQ (info.flags, (uint32_t) CLAP_PARAM_IS_AUTOMATABLE | (expected.stepped ? (uint32_t) CLAP_PARAM_IS_STEPPED : 0u));
        EXPECT_NE (info.cookie, nullptr);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_NEAR (info.default_value, expected.defaultValue, 1e-6);

        // A fresh instance holds each parameter at its advertised default.
        EXPECT_NEAR (plugin.value (info.id), expected.defaultValue, 1e-6);
        EXPECT_EQ (plugin.text (info.id, info.default_value), expected.defaultText);
    }

    clap_param_info_t info {};
    // Index 5 is one past the end and is refused.
    EXPECT_FALSE (plugin.params->get_info (plugin.get(), 5, &info));
}

TEST_F (ClapParameters, IdsAreTheUnsignedHashOfTheParameterIds)
{
    // Fixed values: projects saved by hosts refer to parameters by them.
    EXPECT_EQ (clapIdFor ("rate"), 3493088u);
    EXPECT_EQ (clapIdFor ("depth"), 95472323u);

    clap_param_info_t info {};
    ASSERT_TRUE (plugin.params->get_info (plugin.get(), 0, &info));
    EXPECT_EQ (info.id, 3493088u);
    ASSERT_TRUE (plugin.params->get_info (plugin.get(), 4, &info));
    EXPECT_EQ (info.id, clapIdFor ("calibrationLevel"));
    // The calibrationLevel id only exceeds INT32_MAX because the signed hash is read as unsigned.
    EXPECT_GT (info.id, (clap_id) INT32_MAX); // a negative hash, taken as unsigned
}

TEST_F (ClapParameters, ValuesAndTextsConvertBothWays)
{
    struct ValueCase { const char* id; double value; const char* text; };

    // Rate 0.0 and 1.0 map to 0.30 and 3.00, the ends of its range; calibrationLevel spans -20.0
    // to 40.0.
    for (const auto& c : { ValueCase { "rate", 0.6, "1.27" }, ValueCase { "rate", 0.0, "0.30" }, ValueCase { "rate", 1.0, "3.00" },
                           ValueCase { "depth", 0.25, "0.250" },
                           ValueCase { "footswitch", 1.0, "NORMAL" }, ValueCase { "footswitch", 0.0, "EFFECT" },
                           ValueCase { "calibrationSource", 1.0, "DI" },
                           ValueCase { "calibrationLevel", 0.0, "-20.0" }, ValueCase { "calibrationLevel", 1.0, "40.0" } })
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        EXPECT_EQ (plugin.text (clapIdFor (c.id), c.value), c.text);
    }

    struct TextCase { const char* id; const char* typed; const char* shown; };

    // Typed values are rounded to the shown precision, so calibrationLevel "12.27" reads back as
    // "12.3", and the footswitch also accepts "true" and "0".
    for (const auto& c : { TextCase { "rate", "1.27", "1.27" }, TextCase { "rate", "3", "3.00" },
                           TextCase { "depth", "0.25", "0.250" },
                           TextCase { "footswitch", "true", "NORMAL" }, TextCase { "footswitch", "0", "EFFECT" },
                           // The footswitch reads its own value texts back, in any case, spaces trimmed.
                           TextCase { "footswitch", "NORMAL", "NORMAL" }, TextCase { "footswitch", "EFFECT", "EFFECT" },
                           TextCase { "footswitch", " normal ", "NORMAL" }, TextCase { "footswitch", "Effect", "EFFECT" },
                           TextCase { "calibrationSource", "DI", "DI" }, TextCase { "calibrationSource", "Line", "Line" },
                           TextCase { "calibrationLevel", "12.27", "12.3" }, TextCase { "calibrationLevel", "-20", "-20.0" } })
    {
        SCOPED_TRACE (std::string (c.id) + " '" + c.typed + "'");
        EXPECT_EQ (textFor (c.id, c.typed), c.shown);
    }
}

// The footswitch's texts ignore the length a host asks for; the host's buffer must still end in
// a zero inside its capacity, and nothing beyond it may be touched.
TEST_F (ClapParameters, ValueTextAlwaysEndsInsideTheHostBuffer)
{
    const auto footswitch = clapIdFor ("footswitch");
    const std::string full = "EFFECT";

    // Capacities below, at and above the seven bytes that "EFFECT" needs with its terminating
    // zero.
    for (uint32_t capacity : { 1u, 2u, 3u, 6u, 7u, 8u })
    {
        SCOPED_TRACE (capacity);
        char buffer[16];
        std::memset (buffer, 'X', sizeof (buffer));

        ASSERT_TRUE (plugin.params->value_to_text (plugin.get(), footswitch, 0.0, buffer, capacity));
        const auto length = std::strlen (buffer);
        EXPECT_LT (length, capacity);
        // For example, capacity 3 leaves "EF" and capacity 7 or more leaves all of "EFFECT".
        EXPECT_EQ (std::string (buffer), full.substr (0, std::min<std::size_t> (full.size(), capacity - 1)));

        // Bytes from the capacity onward must still hold the 'X' fill.
        for (std::size_t i = capacity; i < sizeof (buffer); ++i)
            ASSERT_EQ (buffer[i], 'X') << "byte " << i;
    }

    char untouched[4] = { 'X', 'X', 'X', 'X' };
    // A zero capacity has no room even for the zero, so the call fails and writes nothing.
    EXPECT_FALSE (plugin.params->value_to_text (plugin.get(), footswitch, 0.0, untouched, 0));
    EXPECT_EQ (untouched[0], 'X');

    char shortBuffer[3];
    ASSERT_TRUE (plugin.params->value_to_text (plugin.get(), clapIdFor ("rate"), 0.6, shortBuffer, sizeof (shortBuffer)));
    // Rate 0.6 formats as "1.27", cut to two characters and a zero in a three-byte buffer.
    EXPECT_STREQ (shortBuffer, "1.");
}

TEST_F (ClapParameters, UnknownIdsAndBadArgumentsAreRefused)
{
    // No parameter has this id.
    const clap_id unknown = 12345;
    double value = 0.0;
    char buffer[32] = {};

    EXPECT_FALSE (plugin.params->get_value (plugin.get(), unknown, &value));
    EXPECT_FALSE (plugin.params->value_to_text (plugin.get(), unknown, 0.5, buffer, sizeof (buffer)));
    EXPECT_FALSE (plugin.params->text_to_value (plugin.get(), unknown, "1", &value));
    // A null text and a NaN value are refused even for a known parameter.
    EXPECT_FALSE (plugin.params->text_to_value (plugin.get(), clapIdFor ("rate"), nullptr, &value));
    EXPECT_FALSE (plugin.params->value_to_text (plugin.get(), clapIdFor ("rate"), std::nan (""), buffer, sizeof (buffer)));
}

TEST_F (ClapParameters, FlushOutsideProcessingAppliesHostChangesWithoutEcho)
{
    const auto rate = clapIdFor ("rate");
    const auto footswitch = clapIdFor ("footswitch");

    // The same instance is used for both passes, so the second pass sets values that differ from
    // the first in order to show that it took effect.
    for (bool activated : { false, true })
    {
        SCOPED_TRACE (activated ? "activated, not processing" : "deactivated");

        if (activated)
        {
            ASSERT_TRUE (plugin.activate (48000.0, 512));
        }

        ClapInputEventList in;
        in.addParamValue (0, rate, activated ? 1.0 : 0.6);
        in.addParamValue (0, footswitch, activated ? 0.0 : 1.0);
        // An unknown id in the list must not stop the other two changes from applying.
        in.addParamValue (0, 999, 0.5); // unknown ids are ignored

        ClapOutputEventList out;
        plugin.flush (&in, &out);

        // Rate 0.6 shows as 1.27 and rate 1.0 as 3.00.
        EXPECT_EQ (plugin.text (rate, plugin.value (rate)), activated ? "3.00" : "1.27");
        EXPECT_EQ (plugin.value (footswitch), activated ? 0.0 : 1.0);
        // Values the host sent are not pushed back to it as output events.
        EXPECT_TRUE (out.records.empty());
    }

    // Applying host changes during a flush must not make the plug-in request another flush.
    EXPECT_EQ (host.flushRequests.load(), 0);
}

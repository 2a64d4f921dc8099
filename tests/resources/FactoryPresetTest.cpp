/*
 * Pins the factory preset resource to its exact bytes, CRLF line ends included, and checks that it
 * parses to the expected name and values.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

TEST (FactoryPreset, IsExactlyTheFourLinesOfTheFormat)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("classic_chorus_preset", size);
    ASSERT_NE (data, nullptr);

    const std::string expected = "{\r\n"
                                 "  \"name\": \"Classic Chorus\",\r\n"
                                 "  \"params\": { \"rate\": 0.34960, \"depth\": 0.614 }\r\n"
                                 "}\r\n";
    // 3 + 29 + 49 + 3 bytes; this guards the literal itself before it is compared.
    ASSERT_EQ (expected.size(), 84u);
    EXPECT_EQ (std::string (data, static_cast<size_t> (size)), expected);
}

TEST (FactoryPreset, ParsesToItsNameAndSinglePrecisionValues)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("classic_chorus_preset", size);
    ASSERT_NE (data, nullptr);

    const auto preset = nlohmann::json::parse (data, data + size);
    EXPECT_EQ (preset.at ("name").get<std::string>(), "Classic Chorus");
    // Values are compared after narrowing to float, so 0.34960 in the file equals 0.3496f.
    EXPECT_EQ (static_cast<float> (preset.at ("params").at ("rate").get<double>()), 0.3496f);
    EXPECT_EQ (static_cast<float> (preset.at ("params").at ("depth").get<double>()), 0.614f);

    // Also readable as zero-terminated text.
    EXPECT_EQ (nlohmann::json::parse (data).at ("name"), "Classic Chorus");
}

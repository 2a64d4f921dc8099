/*
 * Checks the generated resource lookup against the source files: each entry's name hashes to the
 * listed value and resolves to the same pointer and size, and the data ends with a zero byte and
 * matches the file under resources byte for byte. Further tests pin the order and length of the
 * name lists, show that null and near-miss names give null with size 0, and show that a name
 * sharing a resource's hash is accepted.
 */
#include "BinaryData.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace
{
    struct Resource
    {
        const char* name;
        const char* fileName;
        std::uint32_t hash;
        const char* data;
        int size;
    };

    void PrintTo (const Resource& r, std::ostream* os) { *os << r.name; }

    // In the order of the name list.
    const Resource resources[] = {
        { "PedalBackground_png", "PedalBackground.png", 0xcf5f1b92u, BinaryData::PedalBackground_png,
          BinaryData::PedalBackground_pngSize },
        { "KnobIsolated_png", "KnobIsolated.png", 0x831e47b9u, BinaryData::KnobIsolated_png,
          BinaryData::KnobIsolated_pngSize },
        { "interface_calibration_table_json", "interface_calibration_table.json", 0xcb4e81f4u,
          BinaryData::interface_calibration_table_json, BinaryData::interface_calibration_table_jsonSize },
        { "classic_chorus_preset", "classic_chorus.preset", 0xadf6faabu, BinaryData::classic_chorus_preset,
          BinaryData::classic_chorus_presetSize },
    };

    // The lookup's hash, written out independently: bytes count as signed 8-bit values and the
    // arithmetic wraps modulo 2^32.
    std::uint32_t nameHash (const char* name)
    {
        std::uint32_t hash = 0;
        for (; *name != 0; ++name)
            hash = 31u * hash + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*name)));
        return hash;
    }

    juce::File sourceFile (const char* fileName)
    {
        return juce::File (ORNVESK_SOURCE_DIR).getChildFile ("resources").getChildFile (fileName);
    }
}

class EmbeddedResource : public ::testing::TestWithParam<Resource>
{
};

TEST_P (EmbeddedResource, LookupGivesTheFileBytesFollowedByAZero)
{
    const auto& r = GetParam();

    EXPECT_EQ (nameHash (r.name), r.hash);

    int size = -1;
    const char* data = BinaryData::getNamedResource (r.name, size);
    // Pointer equality shows the lookup returns the generated array itself, not a copy.
    ASSERT_EQ (data, r.data);
    ASSERT_EQ (size, r.size);
    ASSERT_GT (size, 0);
    // The byte just past size must be zero, which lets the data also be read as a C string.
    EXPECT_EQ (data[size], 0);

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (sourceFile (r.fileName).loadFileAsData (onDisk)) << r.fileName;
    ASSERT_EQ (onDisk.getSize(), static_cast<size_t> (size));
    EXPECT_EQ (std::memcmp (onDisk.getData(), data, onDisk.getSize()), 0);

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.fileName);

    // The source file name is not a resource name.
    size = 7;
    // size starts at 7 so the check below shows that a miss writes 0 into it.
    EXPECT_EQ (BinaryData::getNamedResource (r.fileName, size), nullptr);
    EXPECT_EQ (size, 0);
}

INSTANTIATE_TEST_SUITE_P (All, EmbeddedResource, ::testing::ValuesIn (resources),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EmbeddedResources, NameListsFollowTheResourceOrder)
{
    // The array above must match the generated list one to one and in order, or the indexed
    // comparisons below pair the wrong entries.
    ASSERT_EQ (BinaryData::namedResourceListSize, 4);

    int presets = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], resources[i].fileName);
        if (juce::String (BinaryData::namedResourceList[i]).endsWith ("_preset"))
            ++presets;
    }

    EXPECT_EQ (presets, 1);
}

TEST (EmbeddedResources, UnknownNamesGiveNullAndZero)
{
    // The misses cover null, the empty name, a missing suffix, a different case, a trailing space
    // and a bare prefix; size starts at 123 so each miss must reset it.
    const char* misses[] = { nullptr, "", "unknown", "classic_chorus", "Classic_Chorus_Preset", "classic_chorus_preset ",
                             "PedalBackground", "\xc3\xa9" };

    for (const char* name : misses)
    {
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name == nullptr ? "(null)" : name);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, LookupDecidesByTheHashAlone)
{
    // "...presfU" differs from "...preset" in the last two bytes by +1 and -31, which leaves the
    // hash unchanged; the lookup does not compare the name itself.
    const char* twin = "classic_chorus_presfU";
    ASSERT_EQ (nameHash (twin), nameHash ("classic_chorus_preset"));

    int size = 0;
    // Comparing with the preset's own array shows that the twin name was served that resource.
    EXPECT_EQ (BinaryData::getNamedResource (twin, size), BinaryData::classic_chorus_preset);
    EXPECT_EQ (size, BinaryData::classic_chorus_presetSize);
}

#include "ProcessorTestHelpers.h"

#include <random>

using namespace vevodovaru;
using namespace vevodovaru::test;

namespace
{
    juce::MemoryBlock stateOf (VevodoVaruProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::MemoryBlock blockFromXml (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    void restore (VevodoVaruProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    juce::uint32 readLE32 (const juce::MemoryBlock& block, size_t offset)
    {
        auto* b = static_cast<const juce::uint8*> (block.getData()) + offset;
        return juce::ByteOrder::littleEndianInt (b);
    }

    // A processor with every value away from its default, to see what a restore changes.
    void setDistinctValues (VevodoVaruProcessor& p)
    {
        setPlain (p, "rate", 2.2f);
        setPlain (p, "depth", 0.77f);
        setPlain (p, "footswitch", 1.0f);
        setPlain (p, "calibrationSource", 1.0f);
        setPlain (p, "calibrationLevel", 18.5f);
        p.lastCalibratedDeviceName = "Interface X";
    }

    struct Values
    {
        float rate, depth, footswitch, source, level;
        juce::String device;
        bool operator== (const Values& o) const
        {
            return rate == o.rate && depth == o.depth && footswitch == o.footswitch && source == o.source
                && level == o.level && device == o.device;
        }
    };

    Values valuesOf (VevodoVaruProcessor& p)
    {
        return { plainValue (p, "rate"), plainValue (p, "depth"), plainValue (p, "footswitch"),
                 plainValue (p, "calibrationSource"), plainValue (p, "calibrationLevel"), p.lastCalibratedDeviceName };
    }
}

TEST (HostState, RoundTripRestoresEveryValue)
{
    VevodoVaruProcessor source;
    setDistinctValues (source);
    const auto block = stateOf (source);

    VevodoVaruProcessor target;
    restore (target, block);
    EXPECT_TRUE (valuesOf (target) == valuesOf (source));
    EXPECT_NEAR (plainValue (target, "rate"), 2.2f, 1.0e-6f);
    EXPECT_EQ (target.lastCalibratedDeviceName, "Interface X");
}

TEST (HostState, ByteLayout)
{
    VevodoVaruProcessor p;
    const auto block = stateOf (p);
    ASSERT_GT (block.getSize(), 9u);

    auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), readLE32 (block, 4));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS"));
    EXPECT_FALSE (text.containsChar ('\n'));
    // The device attribute is written even when empty.
    EXPECT_TRUE (text.contains ("lastCalibratedDeviceName=\"\""));
    for (auto id : { "rate", "depth", "footswitch", "calibrationSource", "calibrationLevel" })
        EXPECT_TRUE (text.contains ("<PARAM id=\"" + juce::String (id) + "\" value=")) << id;
}

TEST (HostState, AcceptedAndIgnoredDocuments)
{
    struct Case
    {
        const char* what;
        const char* xml;
        bool applied;
        float depth;        // expected depth after the restore
        const char* device; // expected device name after the restore
    };
    const Case cases[] = {
        { "lower-case root", R"(<parameters lastCalibratedDeviceName="Y"><PARAM id="depth" value="0.25"/></parameters>)",
          true, 0.25f, "Y" },
        { "foreign root", R"(<STATE lastCalibratedDeviceName="Y"><PARAM id="depth" value="0.25"/></STATE>)",
          false, 0.77f, "Interface X" },
        { "missing device attribute", R"(<PARAMETERS><PARAM id="depth" value="0.25"/></PARAMETERS>)",
          true, 0.25f, "" },
        { "missing depth child", R"(<PARAMETERS lastCalibratedDeviceName="Z"><PARAM id="rate" value="0.5"/></PARAMETERS>)",
          true, 0.77f, "Z" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VevodoVaruProcessor p;
        setDistinctValues (p);
        restore (p, blockFromXml (c.xml));
        EXPECT_NEAR (plainValue (p, "depth"), c.depth, 1.0e-6f);
        EXPECT_EQ (p.lastCalibratedDeviceName, c.device);
        if (! c.applied)
        {
            EXPECT_NEAR (plainValue (p, "rate"), 2.2f, 1.0e-6f);
        }
    }
}

TEST (HostState, MalformedBlocksChangeNothing)
{
    VevodoVaruProcessor source;
    const auto good = stateOf (source); // defaults everywhere

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back (good.getData(), 8);                       // only magic and length
    {
        juce::MemoryBlock zeroLength (good);
        static_cast<juce::uint8*> (zeroLength.getData())[4] = 0;
        static_cast<juce::uint8*> (zeroLength.getData())[5] = 0;
        static_cast<juce::uint8*> (zeroLength.getData())[6] = 0;
        static_cast<juce::uint8*> (zeroLength.getData())[7] = 0;
        bad.push_back (zeroLength);
    }
    {
        juce::MemoryBlock negativeLength (good);
        static_cast<juce::uint8*> (negativeLength.getData())[7] = 0x80;
        bad.push_back (negativeLength);
    }
    {
        juce::MemoryBlock wrongMagic (good);
        static_cast<juce::uint8*> (wrongMagic.getData())[0] = 0x57;
        bad.push_back (wrongMagic);
    }
    bad.emplace_back (good.getData(), good.getSize() / 2);      // truncated mid-document
    bad.emplace_back (good.getData(), 3);
    bad.emplace_back();

    std::mt19937 random (1234);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock garbage (static_cast<size_t> (random() % 300));
        for (size_t k = 0; k < garbage.getSize(); ++k)
            static_cast<juce::uint8*> (garbage.getData())[k] = static_cast<juce::uint8> (random());
        if (i % 2 == 1 && garbage.getSize() > 8)
            std::memcpy (garbage.getData(), good.getData(), 4); // valid magic, garbage after it
        bad.push_back (garbage);
    }

    for (size_t i = 0; i < bad.size(); ++i)
    {
        VevodoVaruProcessor p;
        setDistinctValues (p);
        const auto before = valuesOf (p);
        p.setStateInformation (bad[i].getData(), static_cast<int> (bad[i].getSize()));
        EXPECT_TRUE (valuesOf (p) == before) << "block " << i;
    }
}

TEST (HostState, NullDataIsIgnored)
{
    VevodoVaruProcessor p;
    setDistinctValues (p);
    const auto before = valuesOf (p);
    p.setStateInformation (nullptr, 0);
    EXPECT_TRUE (valuesOf (p) == before);
}

#include "ProcessorTestHelpers.h"

#include <random>
#include <string>
#include <string_view>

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

    // A block around exactly these text bytes, as a host would hand it back.
    juce::MemoryBlock blockFromText (std::string_view text)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
        block.append (&length, 4);
        block.append (text.data(), text.size());
        block.append ("", 1);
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

    void expectValues (VevodoVaruProcessor& p, const Values& expected)
    {
        EXPECT_NEAR (plainValue (p, "rate"), expected.rate, 1.0e-6f);
        EXPECT_NEAR (plainValue (p, "depth"), expected.depth, 1.0e-6f);
        EXPECT_EQ (plainValue (p, "footswitch"), expected.footswitch);
        EXPECT_EQ (plainValue (p, "calibrationSource"), expected.source);
        EXPECT_NEAR (plainValue (p, "calibrationLevel"), expected.level, 1.0e-4f);
        EXPECT_EQ (p.lastCalibratedDeviceName, expected.device);
    }

    // What setDistinctValues sets.
    const Values distinct { 2.2f, 0.77f, 1.0f, 1.0f, 18.5f, "Interface X" };

    // The next saved block as the framework's own reader (the one earlier builds restore with)
    // reads it; null where it refuses the block.
    std::unique_ptr<juce::XmlElement> savedXmlOf (VevodoVaruProcessor& p)
    {
        const auto block = stateOf (p);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    // Whatever was restored, the next saved block holds one PARAM per parameter, in the order a
    // new instance saves them (the framework's), with just its ID and its current plain value,
    // and nothing else.
    void expectWholeSavedState (VevodoVaruProcessor& p)
    {
        const auto xml = savedXmlOf (p);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
        EXPECT_EQ (xml->getStringAttribute ("lastCalibratedDeviceName"), p.lastCalibratedDeviceName);

        const char* ids[] = { "calibrationLevel", "calibrationSource", "depth", "footswitch", "rate" };
        ASSERT_EQ (xml->getNumChildElements(), 5);
        for (int i = 0; i < 5; ++i)
        {
            const auto* child = xml->getChildElement (i);
            SCOPED_TRACE (ids[i]);
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2);
            EXPECT_EQ (child->getStringAttribute ("id"), ids[i]);
            EXPECT_EQ (child->getNumChildElements(), 0);
            const auto value = child->getStringAttribute ("value");
            EXPECT_TRUE (value.containsOnly ("0123456789.-e")) << value;
            EXPECT_EQ (static_cast<float> (value.getDoubleValue()), plainValue (p, ids[i])) << value;
        }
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
    expectWholeSavedState (p);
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

// Blocks found by fuzzing the plug-in from outside, byte for byte. The framework's XML reader read
// past the end of the first one and never returned from the second.
TEST (HostState, FuzzedBlocksAreIgnoredWithoutHarm)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
    };
    const Case cases[] = {
        { "invalid UTF-8 lead byte as the text's last byte",
          { 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'R', '>', 0xFF, 0 } },
        { "text the framework's reader never finished",
          { 'V', 'C', '2', '!', 10, 0, 0, 0, '<', '-', '>', ' ', '<', '?', '?', '>', ' ', '"', 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VevodoVaruProcessor p;
        setDistinctValues (p);
        const auto before = valuesOf (p);
        const auto savedBefore = stateOf (p);

        p.setStateInformation (c.bytes.data(), static_cast<int> (c.bytes.size()));

        EXPECT_TRUE (valuesOf (p) == before);
        EXPECT_TRUE (stateOf (p) == savedBefore);
    }
}

TEST (HostState, RestoringASavedBlockSavesTheSameBytes)
{
    VevodoVaruProcessor source;
    setDistinctValues (source);
    source.lastCalibratedDeviceName = juce::String::fromUTF8 ("Focusrite \"Scarlett\" 2i2 \xe2\x80\x93 <3rd> & Gen");
    const auto block = stateOf (source);

    VevodoVaruProcessor target;
    restore (target, block);
    EXPECT_TRUE (valuesOf (target) == valuesOf (source));
    EXPECT_TRUE (stateOf (target) == block);
}

// Damaged documents: every parameter takes a value only from a well-formed PARAM of its own, and
// nothing else of the document reaches the next saved block.
TEST (HostState, DamagedDocumentsRestoreOnlyWhatTheyHoldIntact)
{
    struct Case
    {
        const char* what;
        const char* xml;
        Values expected;
    };
    const Case cases[] = {
        { "calibration level that is not a number",
          R"(<PARAMETERS lastCalibratedDeviceName="N"><PARAM id="calibrationLevel" value="nan"/><PARAM id="depth" value="0.25"/></PARAMETERS>)",
          { 2.2f, 0.25f, 1.0f, 1.0f, 18.5f, "N" } },
        { "infinite values",
          R"(<PARAMETERS><PARAM id="rate" value="inf"/><PARAM id="calibrationLevel" value="-1e999"/><PARAM id="depth" value="0.25"/></PARAMETERS>)",
          { 2.2f, 0.25f, 1.0f, 1.0f, 18.5f, "" } },
        { "values that are no numbers",
          R"(<PARAMETERS><PARAM id="rate" value="fast"/><PARAM id="depth" value="0.5abc"/><PARAM id="footswitch" value=""/><PARAM id="calibrationLevel" value="0x10"/></PARAMETERS>)",
          { 2.2f, 0.77f, 1.0f, 1.0f, 18.5f, "" } },
        { "number forms beside the framework's own",
          R"(<PARAMETERS><PARAM id="rate" value=" 1.5 "/><PARAM id="depth" value="2.5e-1"/><PARAM id="calibrationLevel" value="+7"/></PARAMETERS>)",
          { 1.5f, 0.25f, 1.0f, 1.0f, 7.0f, "" } },
        { "values outside the ranges are clamped",
          R"(<PARAMETERS><PARAM id="rate" value="100"/><PARAM id="calibrationLevel" value="-1e30"/></PARAMETERS>)",
          { 3.0f, 0.77f, 1.0f, 1.0f, -20.0f, "" } },
        { "PARAM without a value takes the parameter's default",
          R"(<PARAMETERS><PARAM id="rate"/><PARAM id="footswitch"/></PARAMETERS>)",
          { 1.0f, 0.77f, 0.0f, 1.0f, 18.5f, "" } },
        // A block saved after the framework restored duplicates holds the stale one first and
        // the value in use last, which is also the one the framework applied.
        { "duplicate PARAMs: the last one counts",
          R"(<PARAMETERS><PARAM id="depth" value="0.1"/><PARAM id="depth" value="0.25"/><PARAM id="depth"/></PARAMETERS>)",
          { 2.2f, 0.5f, 1.0f, 1.0f, 18.5f, "" } },
        { "other elements carrying a parameter's ID",
          R"(<PARAMETERS><X id="footswitch" value="1"/><param id="calibrationSource" value="0"/><PARAM id="depth" value="0.25"/></PARAMETERS>)",
          { 2.2f, 0.25f, 1.0f, 1.0f, 18.5f, "" } },
        { "nested and foreign PARAMs, text and comments",
          R"(<PARAMETERS>text<junk><PARAM id="footswitch" value="0"/></junk><!-- c --><PARAM id="bypass" value="1"/><PARAM value="0.3"/><PARAM id="depth" value="0.25"><PARAM id="rate" value="0.5"/></PARAM></PARAMETERS>)",
          { 2.2f, 0.25f, 1.0f, 1.0f, 18.5f, "" } },
        { "escaped device name",
          R"(<PARAMETERS lastCalibratedDeviceName="A &amp; B &quot;C&quot; &#8211; &lt;D&gt;&#10;"/>)",
          { 2.2f, 0.77f, 1.0f, 1.0f, 18.5f, juce::String::fromUTF8 ("A & B \"C\" \xe2\x80\x93 <D>\n") } },
        { "device name that is no text (a lone surrogate)",
          R"(<PARAMETERS lastCalibratedDeviceName="&#xD800;"><PARAM id="depth" value="0.25"/></PARAMETERS>)",
          distinct },
        { "invalid UTF-8 (an overlong form) anywhere in the text",
          "<PARAMETERS lastCalibratedDeviceName=\"Y\"><!-- \xC0\xAF --><PARAM id=\"depth\" value=\"0.25\"/></PARAMETERS>",
          distinct },
        { "unbalanced document",
          R"(<PARAMETERS lastCalibratedDeviceName="Y"><PARAM id="depth" value="0.25"/>)",
          distinct },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VevodoVaruProcessor p;
        setDistinctValues (p);
        restore (p, blockFromText (c.xml));
        expectValues (p, c.expected);
        expectWholeSavedState (p);
    }
}

TEST (HostState, TextAfterAZeroByteIsNotRead)
{
    // The framework reads the text up to its first zero byte; what follows is not part of it.
    const char text[] = "<PARAMETERS lastCalibratedDeviceName=\"Y\"/>\0<STATE/>";
    VevodoVaruProcessor p;
    setDistinctValues (p);
    restore (p, blockFromText ({ text, sizeof (text) - 1 }));
    EXPECT_EQ (p.lastCalibratedDeviceName, "Y");
    EXPECT_NEAR (plainValue (p, "depth"), 0.77f, 1.0e-6f);
}

TEST (HostState, OtherRootAttributesAreKept)
{
    VevodoVaruProcessor p;
    restore (p, blockFromText (R"(<PARAMETERS version="2" lastCalibratedDeviceName="D" version="3" x:y="&amp;"><PARAM id="depth" value="0.25"/></PARAMETERS>)"));

    const auto block = stateOf (p);
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8), readLE32 (block, 4));
    // In their order, the first of two equal names, the device name where it was.
    EXPECT_TRUE (text.contains (R"(<PARAMETERS version="2" lastCalibratedDeviceName="D" x:y="&amp;">)")) << text;
    expectWholeSavedState (p);
}

// Found by fuzzing: a root attribute named by a letter beyond ASCII. The framework's reader refuses
// a block holding one, so saving it would make the project unreadable to earlier builds.
TEST (HostState, RootAttributeWithANonAsciiNameIsNotSaved)
{
    VevodoVaruProcessor p;
    setDistinctValues (p);
    restore (p, blockFromText ("<PARAMETERS \xCA\xA0=\"\"/>"));
    expectValues (p, { 2.2f, 0.77f, 1.0f, 1.0f, 18.5f, "" });

    const auto xml = savedXmlOf (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_TRUE (xml->hasAttribute ("lastCalibratedDeviceName"));
    expectWholeSavedState (p);
}

// Which root attribute names reach the next saved block: plain ASCII XML names only. pugixml already
// refuses a document with an ASCII name that is no XML name; a non-ASCII one has to be dropped here.
TEST (HostState, OnlyPlainAsciiRootAttributeNamesAreSaved)
{
    struct Case
    {
        const char* name;
        bool kept;
    };
    const Case cases[] = {
        { "a", true }, { "_x", true }, { "ns:attr", true }, { "a.b-c9", true },
        { "9a", false }, { "-a", false }, { ".a", false }, { "a#b", false },
        { "a\xC3\xA9", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VevodoVaruProcessor p;
        restore (p, blockFromText ("<PARAMETERS " + std::string (c.name) + "=\"v\"/>"));

        const auto xml = savedXmlOf (p);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumAttributes(), c.kept ? 2 : 1);
        if (c.kept)
        {
            EXPECT_EQ (xml->getStringAttribute (c.name), "v");
        }
    }
}

// Random damage to a real saved block: whatever comes out, nothing crashes and the next saved
// block is whole. Under the sanitizer build this also catches reads outside the data.
TEST (HostState, MutatedBlocksNeverLeaveADamagedState)
{
    VevodoVaruProcessor source;
    setDistinctValues (source);
    source.lastCalibratedDeviceName = juce::String::fromUTF8 ("Ger\xc3\xa4t \xe2\x80\x93 1");
    const auto good = stateOf (source);

    const juce::uint8 interesting[] = { 0x00, 0xFF, 0xC0, 0xE2, 0xF4, 0x80, '<', '>', '/', '"', '&', '=', ' ', '?', '!', '-' };
    std::mt19937 random (99);
    VevodoVaruProcessor p;

    for (int i = 0; i < 1500; ++i)
    {
        juce::MemoryBlock block (good);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        const auto textSize = block.getSize() - 9;
        for (int n = 1 + static_cast<int> (random() % 4); --n >= 0;)
        {
            const auto at = 8 + random() % textSize;
            bytes[at] = random() % 2 == 0 ? interesting[random() % sizeof (interesting)] : static_cast<juce::uint8> (random());
        }
        if (i % 5 == 0) // cut it somewhere as well, length field unchanged, often after a lead byte
        {
            block.setSize (9 + random() % textSize);
            if (random() % 2 == 0)
                static_cast<juce::uint8*> (block.getData())[block.getSize() - 1] = interesting[1 + random() % 4];
        }

        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        SCOPED_TRACE (i);
        expectWholeSavedState (p);
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
}

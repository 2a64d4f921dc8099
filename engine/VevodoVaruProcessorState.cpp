#include "engine/VevodoVaruProcessor.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

// Host state: the parameter tree and the calibrated device's name as the framework's binary XML
// block, the same in both plug-in formats.
//
// A host hands back whatever bytes it stored, so a restore never gives them to the framework's own
// XML reader (it reads past the end of invalid UTF-8 and can loop forever on some damaged texts).
// The text is checked as UTF-8 and parsed with pugixml, and a new parameter tree is built from what
// it holds: one PARAM per parameter with its ID and a finite value, and the root's attributes.
namespace vevodovaru
{
    namespace
    {
        constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!" as a little-endian number
        const char* const deviceNameAttribute = "lastCalibratedDeviceName";

        // Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF, no cut sequence.
        bool isValidUtf8 (std::string_view text) noexcept
        {
            for (size_t i = 0; i < text.size();)
            {
                const auto lead = static_cast<unsigned char> (text[i]);

                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                size_t extra = 0;
                juce::uint32 codePoint = 0, smallest = 0;

                if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
                else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
                else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
                else                            return false;

                if (text.size() - i <= extra)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
                {
                    const auto next = static_cast<unsigned char> (text[i + k]);

                    if ((next & 0xc0) != 0x80)
                        return false;

                    codePoint = (codePoint << 6) | (next & 0x3fu);
                }

                if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                    return false;

                i += extra + 1;
            }

            return true;
        }

        // Text from the parser (entities already decoded), only when it is valid UTF-8.
        std::optional<juce::String> toText (const char* utf8)
        {
            const std::string_view bytes (utf8);

            if (! isValidUtf8 (bytes))
                return std::nullopt;

            return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
        }

        // The XML text of a block as the framework reads it: the block must be longer than 8 bytes,
        // start with the magic number and give a length above 0; the text is that many bytes, or as
        // many as there are, up to its first zero byte. Nothing when that is not valid UTF-8.
        std::optional<std::string_view> xmlTextOf (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes <= 8)
                return std::nullopt;

            const auto* bytes = static_cast<const char*> (data);

            if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
                return std::nullopt;

            const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

            if (declaredLength <= 0)
                return std::nullopt;

            std::string_view text (bytes + 8, std::min (static_cast<size_t> (sizeInBytes - 8),
                                                         static_cast<size_t> (declaredLength)));
            text = text.substr (0, text.find ('\0'));

            if (! isValidUtf8 (text))
                return std::nullopt;

            return text;
        }

        // A plain value as a number: the whole text, optionally signed and surrounded by spaces, in
        // decimal or exponent form, and finite in single precision. Anything else gives nothing.
        std::optional<float> readPlainValue (std::string_view text)
        {
            const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

            while (! text.empty() && isSpace (text.front())) text.remove_prefix (1);
            while (! text.empty() && isSpace (text.back()))  text.remove_suffix (1);

            if (text.size() > 1 && text[0] == '+' && text[1] != '-')
                text.remove_prefix (1);

            double value = 0.0;
            const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

            if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value)
                || std::abs (value) > static_cast<double> (std::numeric_limits<float>::max()))
                return std::nullopt;

            return static_cast<float> (value);
        }

        // An attribute name the framework's own XML reader takes back: it reads names of ASCII
        // characters only and refuses a whole block with any other, and earlier builds of the
        // plug-in restore with that reader, so a project saved with one would not load there.
        bool isPlainXmlName (std::string_view name) noexcept
        {
            const auto isStart = [] (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; };
            const auto isBody = [&isStart] (char c) { return isStart (c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; };

            return ! name.empty() && isStart (name.front()) && std::all_of (name.begin() + 1, name.end(), isBody);
        }

        bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
        {
            const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };

            if (a.size() != b.size())
                return false;

            for (size_t i = 0; i < a.size(); ++i)
                if (lower (a[i]) != lower (b[i]))
                    return false;

            return true;
        }

        // Of several PARAMs with the same ID the last one counts: it is the one the framework
        // applied, and a block saved after such a restore holds the value in use there.
        pugi::xml_node findParamElement (const pugi::xml_node& root, const char* id)
        {
            pugi::xml_node found;

            for (const auto& child : root.children ("PARAM"))
                if (std::string_view (child.attribute ("id").value()) == id)
                    found = child;

            return found;
        }
    }

    void VevodoVaruProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        const auto state = parameters.copyState();
        std::unique_ptr<juce::XmlElement> xml (state.createXml());
        if (xml == nullptr)
            return;

        {
            const juce::ScopedLock lock (deviceNameLock);
            xml->setAttribute (deviceNameAttribute, lastCalibratedDeviceName);
        }
        copyXmlToBinary (*xml, destData);
    }

    void VevodoVaruProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto text = xmlTextOf (data, sizeInBytes);
        if (! text)
            return;

        pugi::xml_document document;
        if (! document.load_buffer (text->data(), text->size(), pugi::parse_escapes, pugi::encoding_utf8))
            return;

        // The current tree gives the state's type and the parameters in the framework's order.
        const auto current = parameters.copyState();
        const auto root = document.document_element();

        if (! equalsIgnoringAsciiCase (root.name(), current.getType().toString().toRawUTF8()))
            return;

        const auto deviceName = toText (root.attribute (deviceNameAttribute).value());
        if (! deviceName)
            return;

        juce::ValueTree tree (current.getType());

        // The root's attributes stay with the tree, as the framework kept them (the first of two
        // equal names counts, as in the framework's lookup); ones with a name that is not plain
        // ASCII or a value that is no valid text are dropped.
        for (const auto& attribute : root.attributes())
        {
            const auto value = toText (attribute.value());

            if (isPlainXmlName (attribute.name()) && value && ! tree.hasProperty (attribute.name()))
                tree.setProperty (attribute.name(), *value, nullptr);
        }

        // One PARAM per parameter with its ID and plain value: from a PARAM of that ID (its default
        // when the PARAM has no value), else, and for a value that is no finite number, the current one.
        for (const auto& existing : current)
        {
            const auto id = existing.getProperty ("id").toString();
            auto* param = parameters.getParameter (id);

            if (param == nullptr)
                continue;

            auto plain = param->convertFrom0to1 (param->getValue());

            if (const auto element = findParamElement (root, id.toRawUTF8()))
            {
                const auto value = element.attribute ("value");

                if (! value)
                    plain = param->convertFrom0to1 (param->getDefaultValue());
                else if (const auto number = readPlainValue (value.value()))
                    plain = *number;
            }

            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", plain, nullptr);
            tree.appendChild (child, nullptr);
        }

        {
            const juce::ScopedLock lock (deviceNameLock);
            lastCalibratedDeviceName = *deviceName;
        }

        parameters.replaceState (tree);
    }
}

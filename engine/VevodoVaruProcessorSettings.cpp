#include "engine/VevodoVaruProcessor.h"

#include "platform/Platform.h"
#include "services/AtomicFileWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// The calibration and first-run files: small one-line JSON objects in the user's settings folder,
// shared by every instance and both plug-in formats.
namespace vevodovaru
{
    namespace
    {
        juce::File getSettingsFolder()
        {
            return tamsel::platform::getRoamingAppDataFolder().getChildFile ("Orn-Vesk");
        }

        // calibration.json is a line of about a hundred bytes; anything far larger is not ours.
        constexpr size_t maxSettingsFileBytes = 1 << 20;

        bool isAsciiSpace (char c) noexcept
        {
            return c == ' ' || (c >= '\t' && c <= '\r');
        }

        int saturateToInt (double value) noexcept
        {
            if (std::isnan (value))
                return 0;

            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                       (double) std::numeric_limits<int>::max(), value);
        }

        // A text's leading whole number as the framework's variant reads one (spaces, an optional
        // minus, digits; anything else gives 0), except that it saturates beyond the int range.
        int leadingWholeNumber (std::string_view text) noexcept
        {
            while (! text.empty() && isAsciiSpace (text.front()))
                text.remove_prefix (1);

            const bool negative = ! text.empty() && text.front() == '-';
            if (negative)
                text.remove_prefix (1);

            juce::int64 magnitude = 0;
            for (const char c : text)
            {
                if (c < '0' || c > '9')
                    break;

                magnitude = std::min (magnitude * 10 + (c - '0'), (juce::int64) 1 << 32);
            }

            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(),
                                       negative ? -magnitude : magnitude);
        }

        // A text's leading number as the framework's variant reads one: spaces, an optional sign,
        // then "nan", "inf" or digits with an optional point and exponent; 0 when none of these.
        // Unlike the framework's reader, any number of exponent digits is safe (beyond the double
        // range: infinity, below it: zero).
        double leadingNumber (std::string_view text) noexcept
        {
            // A three-letter lower-case word at the start, in either case (| 0x20 lowers ASCII letters).
            const auto startsWithNoCase = [&] (const char* word)
            {
                return text.size() >= 3 && (text[0] | 0x20) == word[0] && (text[1] | 0x20) == word[1]
                    && (text[2] | 0x20) == word[2];
            };

            while (! text.empty() && isAsciiSpace (text.front()))
                text.remove_prefix (1);

            bool negative = false;
            if (! text.empty() && (text.front() == '-' || text.front() == '+'))
            {
                negative = text.front() == '-';
                text.remove_prefix (1);
            }

            const double sign = negative ? -1.0 : 1.0;

            if (startsWithNoCase ("nan"))
                return std::numeric_limits<double>::quiet_NaN();

            if (startsWithNoCase ("inf"))
                return sign * std::numeric_limits<double>::infinity();

            // The significant digits and the power of ten of the first one: value = 0.digits x 10^power.
            std::string digits;
            juce::int64 power = 0;
            bool pointSeen = false, anyDigit = false;
            size_t i = 0;

            for (; i < text.size(); ++i)
            {
                const char c = text[i];

                if (c == '.' && ! pointSeen)
                {
                    pointSeen = true;
                    continue;
                }

                if (c < '0' || c > '9')
                    break;

                anyDigit = true;

                if (digits.empty() && c == '0')
                {
                    if (pointSeen)
                        --power;
                    continue;
                }

                if (! pointSeen)
                    ++power;

                if (digits.size() < 40)
                    digits += c;
            }

            if (! anyDigit || digits.empty())
                return sign * 0.0;

            // An exponent counts only with at least one digit; its size is capped well past the range.
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
            {
                size_t k = i + 1;
                const bool negativeExponent = k < text.size() && text[k] == '-';
                if (k < text.size() && (text[k] == '-' || text[k] == '+'))
                    ++k;

                juce::int64 exponent = 0;
                const auto firstExponentDigit = k;
                for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
                    exponent = std::min (exponent * 10 + (text[k] - '0'), (juce::int64) 100000);

                if (k > firstExponentDigit)
                    power += negativeExponent ? -exponent : exponent;
            }

            if (power > 400)
                return sign * std::numeric_limits<double>::infinity();

            if (power < -400)
                return sign * 0.0;

            const auto normalised = "0." + digits + "e" + std::to_string (power);
            double value = 0.0;
            const auto result = std::from_chars (normalised.data(), normalised.data() + normalised.size(), value);

            if (result.ec == std::errc::result_out_of_range)
                return power > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;

            return sign * value;
        }

        // The members' readings follow the framework's variant conversions, with which the files
        // have always been read; where those are undefined (numbers beyond the int range) they
        // saturate instead.
        int readWholeNumber (const nlohmann::json& value)
        {
            switch (value.type())
            {
                case nlohmann::json::value_t::number_integer:
                    return (int) juce::jlimit ((std::int64_t) std::numeric_limits<int>::min(),
                                               (std::int64_t) std::numeric_limits<int>::max(),
                                               value.get<std::int64_t>());
                case nlohmann::json::value_t::number_unsigned:
                    return (int) std::min (value.get<std::uint64_t>(), (std::uint64_t) std::numeric_limits<int>::max());
                case nlohmann::json::value_t::number_float:
                    return saturateToInt (value.get<double>());
                case nlohmann::json::value_t::boolean:
                    return value.get<bool>() ? 1 : 0;
                case nlohmann::json::value_t::string:
                    return leadingWholeNumber (value.get_ref<const std::string&>());
                default:
                    return 0;
            }
        }

        double readNumber (const nlohmann::json& value)
        {
            if (value.is_number())
                return value.get<double>();

            if (value.is_boolean())
                return value.get<bool>() ? 1.0 : 0.0;

            if (value.is_string())
                return leadingNumber (value.get_ref<const std::string&>());

            return 0.0;
        }

        // Numbers and booleans as the framework's variant writes them; a list or an object, whose
        // framework texts are placeholders ("[Array]", an object's address), give empty text.
        juce::String readText (const nlohmann::json& value)
        {
            switch (value.type())
            {
                case nlohmann::json::value_t::string:
                {
                    // The JSON parser has already refused anything that is not valid UTF-8.
                    const auto& text = value.get_ref<const std::string&>();
                    return juce::String::fromUTF8 (text.data(), (int) text.size());
                }
                case nlohmann::json::value_t::number_integer:  return juce::String (value.get<std::int64_t>());
                case nlohmann::json::value_t::number_unsigned: return juce::String (value.get<std::uint64_t>());
                case nlohmann::json::value_t::number_float:    return juce::var (value.get<double>()).toString();
                case nlohmann::json::value_t::boolean:         return value.get<bool>() ? "1" : "0";
                default:                                       return {};
            }
        }

        const nlohmann::json& member (const nlohmann::json& object, const char* name)
        {
            static const nlohmann::json missing;
            const auto found = object.find (name);
            return found != object.end() ? *found : missing;
        }

        // Writes the object on one line ({"a": 1, "b": "x"}) with no line end, replacing the file
        // as a whole once its folder exists.
        void writeSettingsFile (const juce::File& file, const juce::var& object)
        {
            if (file.getParentDirectory().createDirectory().failed())
                return;

            tamsel::AtomicFileWriter::writeText (file, juce::JSON::toString (object, true));
        }
    }

    juce::File VevodoVaruProcessor::getCalibrationFile() const
    {
        return getSettingsFolder().getChildFile ("calibration.json");
    }

    juce::File VevodoVaruProcessor::getFirstRunFile() const
    {
        return getCalibrationFile().getParentDirectory().getChildFile ("first_run.json");
    }

    bool VevodoVaruProcessor::isFirstRun() const
    {
        // Only the file's existence counts; a folder of that name does not.
        return ! getFirstRunFile().existsAsFile();
    }

    void VevodoVaruProcessor::loadCalibrationSettings()
    {
        const auto file = getCalibrationFile();

        if (! file.existsAsFile())
            return;

        // Read through one open handle: another instance may replace the file meanwhile.
        std::string content;
        if (! tamsel::AtomicFileWriter::readWholeFile (file, content, maxSettingsFileBytes))
            return;

        const auto parsed = nlohmann::json::parse (content, nullptr, false);

        if (! parsed.is_object())
            return;

        // A missing member reads as null: source 0, level 0.0, empty text.
        const int source = readWholeNumber (member (parsed, "source"));
        const double level = readNumber (member (parsed, "level"));
        const auto device = readText (member (parsed, "device"));

        // A level that is no number at all discards the whole file, not just the level.
        if (! std::isfinite (level))
            return;

        if (auto* param = parameters.getParameter ("calibrationSource"))
            param->setValueNotifyingHost (param->convertTo0to1 ((float) juce::jlimit (0, 1, source)));

        // convertTo0to1 snaps to the parameter's 0.1 dB step.
        if (auto* param = parameters.getParameter ("calibrationLevel"))
            param->setValueNotifyingHost (param->convertTo0to1 ((float) juce::jlimit (-20.0, 40.0, level)));

        const juce::ScopedLock lock (deviceNameLock);
        lastCalibratedDeviceName = device;
    }

    void VevodoVaruProcessor::saveCalibrationSettings()
    {
        auto* object = new juce::DynamicObject();
        const juce::var settings (object);

        if (auto* param = parameters.getParameter ("calibrationSource"))
            object->setProperty ("source", juce::roundToInt (param->getValue()));

        if (auto* param = parameters.getParameter ("calibrationLevel"))
        {
            const auto& range = param->getNormalisableRange();
            const float plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getValue())));

            // The single-precision value widened as it is, not a rounded decimal.
            object->setProperty ("level", (double) juce::jlimit (-20.0f, 40.0f, plain));
        }

        {
            const juce::ScopedLock lock (deviceNameLock);
            object->setProperty ("device", lastCalibratedDeviceName);
        }

        writeSettingsFile (getCalibrationFile(), settings);
    }

    void VevodoVaruProcessor::saveFirstRunFile()
    {
        auto* object = new juce::DynamicObject();
        const juce::var marker (object);
        object->setProperty ("autoCalibrateAsked", true);

        writeSettingsFile (getFirstRunFile(), marker);
    }
}

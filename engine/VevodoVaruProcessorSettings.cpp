#include "engine/VevodoVaruProcessor.h"

#include "platform/Platform.h"
#include "services/AtomicFileWriter.h"

#include <cmath>
#include <limits>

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

        // The variant's whole-number reading (fractions truncated, a string's leading integer),
        // except that a number beyond the int range saturates instead of being undefined.
        int readWholeNumber (const juce::var& value)
        {
            if (value.isDouble())
            {
                const double d = value;

                if (std::isnan (d))
                    return 0;

                return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                           (double) std::numeric_limits<int>::max(), d);
            }

            if (value.isInt64())
                return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                           (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);

            return (int) value;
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

        const auto parsed = juce::JSON::parse (file.loadFileAsString());

        if (parsed.getDynamicObject() == nullptr)
            return;

        const int source = readWholeNumber (parsed.getProperty ("source", 0));
        const double level = parsed.getProperty ("level", 0.0);
        const auto device = parsed.getProperty ("device", juce::String()).toString();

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

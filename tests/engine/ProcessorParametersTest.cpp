/*
 * Pins down what the host sees of the processor: the parameter list with its ranges, steps and
 * texts, the fixed identity (MIDI flags, programs, buses), the diagnostics snapshot, the
 * calibration gain rule, and the levels and latency taken from the model bank after prepare. Each
 * test builds its own processor, so no state passes between tests. Parameters are set through the
 * shared helpers, or by storing straight into the raw atomic where a value off the parameter's
 * grid is needed. The expected table is read by index, so its order is the order hosts see.
 */
#include "ProcessorTestHelpers.h"

using namespace vevodovaru;
using namespace vevodovaru::test;

namespace
{
    // One row per host parameter: ID, display name, plain range, default in plain units, unit
    // label, and the text the parameter shows at its default.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        // Plain (unnormalised) values, compared with the normalisable range's start and end and
        // with the raw parameter value.
        float min, max, defaultPlain;
        const char* label;
        const char* defaultText;
    };

    // The host's parameter list, in order.
    const ExpectedParameter expectedParameters[] = {
        { "rate", "Rate", 0.3f, 3.0f, 1.0f, "Hz", "1.00" },
        { "depth", "Depth", 0.0f, 1.0f, 0.5f, "%", "0.500" },
        { "footswitch", "Footswitch", 0.0f, 1.0f, 0.0f, "", "EFFECT" },
        { "calibrationSource", "Calibration Source", 0.0f, 1.0f, 0.0f, "", "Line" },
        { "calibrationLevel", "Calibration Level", -20.0f, 40.0f, 12.2f, "dBu", "12.2" },
    };
}

// Compares each host parameter with the table row at the same index; the literal 5 in the
// assertion and the loop must follow the table's size. A parameter not derived from
// RangedAudioParameter makes the dynamic_cast yield null, which stops that case.
TEST (ProcessorParameters, ListMatchesTheTableInOrder)
{
    VevodoVaruProcessor p;
    const auto& params = p.getParameters();
    // Fatal here so the loop below can never index past the end of params.
    ASSERT_EQ (params.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        // Asks for up to 100 characters, so the full name is compared rather than a shortened one.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), e.label);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().start, e.min);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().end, e.max);
        // The default is read from the raw atomic, which holds plain units, so it matches
        // defaultPlain without converting.
        EXPECT_FLOAT_EQ (plainValue (p, e.id), e.defaultPlain);
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
    }
}

TEST (ProcessorParameters, RangesStepsAndSkew)
{
    VevodoVaruProcessor p;
    auto* rate = p.parameters.getParameter ("rate");
    EXPECT_FLOAT_EQ (rate->convertFrom0to1 (0.6f), 1.27f);
    EXPECT_FLOAT_EQ (rate->convertFrom0to1 (0.0f), 0.3f);
    EXPECT_FLOAT_EQ (rate->convertFrom0to1 (1.0f), 3.0f);
    // Going through the host path must store the same skewed value, and the text shows it with two
    // decimals.
    rate->setValueNotifyingHost (0.6f);
    EXPECT_FLOAT_EQ (plainValue (p, "rate"), 1.27f);
    EXPECT_EQ (rate->getCurrentValueAsText(), "1.27");

    // 12.27 is snapped to the 0.1 step and reads back as 12.3; EXPECT_NEAR allows for 12.3 not
    // being exact in float.
    setPlain (p, "calibrationLevel", 12.27f);
    EXPECT_NEAR (plainValue (p, "calibrationLevel"), 12.3f, 1.0e-5f);

    EXPECT_FLOAT_EQ (p.parameters.getParameter ("depth")->getNormalisableRange().interval, 0.001f);
    EXPECT_FLOAT_EQ (p.parameters.getParameter ("calibrationLevel")->getNormalisableRange().interval, 0.1f);
}

// The footswitch must give the same words for any maximum length, even 1, so its texts are never
// shortened; the source's "DI" text must convert back to normalised 1.
TEST (ProcessorParameters, FootswitchAndSourceTexts)
{
    VevodoVaruProcessor p;
    auto* footswitch = p.parameters.getParameter ("footswitch");
    for (int maxLength : { 1, 4, 100 })
    {
        EXPECT_EQ (footswitch->getText (1.0f, maxLength), "NORMAL");
        EXPECT_EQ (footswitch->getText (0.0f, maxLength), "EFFECT");
    }

    auto* source = p.parameters.getParameter ("calibrationSource");
    EXPECT_EQ (source->getText (0.0f, 100), "Line");
    EXPECT_EQ (source->getText (1.0f, 100), "DI");
    EXPECT_FLOAT_EQ (source->getValueForText ("DI"), 1.0f);
}

// Hosts let users type a value: the footswitch's own texts must read back as what they show
// ("NORMAL" is bypassed, true; "EFFECT" engaged, false), in any case and with spaces around;
// everything else reads as the framework's boolean parameter reads it.
TEST (ProcessorParameters, FootswitchReadsItsOwnTextsBack)
{
    VevodoVaruProcessor p;
    auto* footswitch = p.parameters.getParameter ("footswitch");

    // Each case pairs typed text with the expected normalised value. The last row shows that the
    // footswitch's own words are trimmed and matched in any case, while the framework's reading is
    // exact, so " true" gives 0.
    struct Case { const char* typed; float value; };
    const Case cases[] {
        { "NORMAL", 1.0f }, { "normal", 1.0f }, { "  Normal\t", 1.0f },
        { "EFFECT", 0.0f }, { "effect", 0.0f }, { " eFFect ", 0.0f },
        // The framework's reading: on/yes/true and off/no/false exactly (any case), else a number.
        { "true", 1.0f }, { "On", 1.0f }, { "YES", 1.0f }, { "1", 1.0f }, { "-3", 1.0f }, { "7 apples", 1.0f },
        { "false", 0.0f }, { "off", 0.0f }, { "No", 0.0f }, { "0", 0.0f }, { "", 0.0f }, { "bypass", 0.0f },
        { " true", 0.0f }, { "NORMALLY", 0.0f }, { "EFFECTS", 0.0f }, { "NOR MAL", 0.0f },
    };

    // Exact float comparison; every expected value is either 0 or 1.
    for (const auto& c : cases)
        EXPECT_EQ (footswitch->getValueForText (c.typed), c.value) << "'" << c.typed << "'";

    // Every shown text reads back as the value it was shown for.
    for (float value : { 0.0f, 1.0f })
        EXPECT_EQ (footswitch->getValueForText (footswitch->getText (value, 100)), value);
}

// Fixed facts the host reads: no MIDI in or out, no tail, an editor, single precision only, and
// one program whose index stays 0 and whose name is empty for any index, in range or not.
TEST (ProcessorIdentity, HostVisibleProperties)
{
    VevodoVaruProcessor p;
    EXPECT_EQ (p.getName(), "Orn-Vesk");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (5), "");
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Fatal so that getBus below is never called for a bus that does not exist; both default buses
    // are stereo.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// Only matching mono-to-mono or stereo-to-stereo layouts are accepted; mismatched widths, a
// disabled side and wider sets such as LCR or quad are refused.
TEST (ProcessorIdentity, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    VevodoVaruProcessor p;
    for (const auto& c : cases)
    {
        // Each case builds a fresh one-bus-per-side layout, so earlier cases leave nothing behind.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// At defaults the target is 4 dBu for the Line source, not the 12.2 level parameter; switching the
// source to DI makes the level parameter the target. Latency reads 21 without any prepare.
TEST (ProcessorIdentity, SnapshotTextAtDefaults)
{
    VevodoVaruProcessor p;
    EXPECT_EQ (p.makeDiagnosticsSnapshot(),
               "rate=1\ndepth=0.5\ncalibrationTargetDbu=4\nfootswitch(0=effect)=0\nlatencyReported=21");

    setPlain (p, "calibrationSource", 1.0f);
    setPlain (p, "footswitch", 1.0f);
    EXPECT_EQ (p.makeDiagnosticsSnapshot(),
               "rate=1\ndepth=0.5\ncalibrationTargetDbu=12.2\nfootswitch(0=effect)=1\nlatencyReported=21");
}

TEST (ProcessorIdentity, CalibrationTargetRoundsTheSource)
{
    VevodoVaruProcessor p;
    setPlain (p, "calibrationLevel", 18.5f);

    // Storing into the raw atomic skips the parameter's own snapping, so the processor's rounding
    // of the source value is what is tested; the DI case returns the 18.5 dBu set above.
    p.calibrationSourceValue->store (0.5f); // halves round to even: Line
    EXPECT_FLOAT_EQ (p.getCalibrationTargetDbu(), 4.0f);
    p.calibrationSourceValue->store (1.0f);
    EXPECT_FLOAT_EQ (p.getCalibrationTargetDbu(), 18.5f);
    p.calibrationSourceValue->store (0.0f);
    EXPECT_FLOAT_EQ (p.getCalibrationTargetDbu(), 4.0f);
}

// The table is present right after construction, without a prepare; the counts and both default
// levels pin which table is built in.
TEST (ProcessorIdentity, OwnsTheLoadedCalibrationTable)
{
    VevodoVaruProcessor p;
    EXPECT_EQ (p.calibrationTable.interfaces.size(), 54u);
    EXPECT_EQ (p.calibrationTable.preamps.size(), 39u);
    EXPECT_EQ (p.calibrationTable.interfaceDefaultDbu, 13.0);
    EXPECT_EQ (p.calibrationTable.preampDefaultDbu, 23.2);
}

// calibrationGain turns a dB difference into a linear factor, 10^(dB/20): -1 dB gives 0.891251 and
// 7.2 dB gives 2.290868. At or below -100 dB, and for NaN or minus infinity, it returns exactly 0
// instead of a tiny or NaN factor.
TEST (ProcessorCalibration, GainRule)
{
    struct Case { float db; float gain; };
    const Case cases[] = {
        { 0.0f, 1.0f },
        { 4.0f - 5.0f, 0.891251f },             // Line into either model
        { 4.4f - 4.0f, 1.047129f },             // back from the main model
        { 4.3f - 4.0f, 1.035142f },             // back from the dry model
        { 12.2f - 5.0f, 2.290868f },            // DI at 12.2 dBu into the main model
        { 4.4f - 12.2f, 0.407380f },
        { -99.9f, 1.0115795e-5f },
        { -100.0f, 0.0f },                      // at -100 dB and below: silence, exactly
        { -250.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
    };
    for (const auto& c : cases)
    {
        // Zero cases are compared exactly; the rest use a tolerance relative to the expected gain,
        // since a fixed one would be meaningless near 1e-5.
        if (c.gain == 0.0f)
            EXPECT_EQ (VevodoVaruProcessor::calibrationGain (c.db), 0.0f) << c.db;
        else
            EXPECT_NEAR (VevodoVaruProcessor::calibrationGain (c.db), c.gain, c.gain * 2.0e-6f) << c.db;
    }
}

// After prepare, the latency and the alignment between the two model slots depend on the rate: 111
// and 4 at 44.1 kHz, 21 and 4 at 48 kHz, 238 and 9 at 96 kHz. The levels come from the model bank,
// and value_or(0) turns a missing level into a failed comparison.
TEST (ProcessorCalibration, ModelLevelsAndLatencyComeFromTheBank)
{
    struct Case { double rate; int latency; int align; };
    for (auto c : { Case { 44100.0, 111, 4 }, Case { 48000.0, 21, 4 }, Case { 96000.0, 238, 9 } })
    {
        VevodoVaruProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (p.reportedLatencySamples, c.latency);
        EXPECT_EQ (p.slotAlignSamples, c.align);
        EXPECT_EQ (p.modelBank.inputLevelDbu (ModelSlot::bufferedBypass).value_or (0.0), 5.0);
        // The float literal is widened to double, so the bank must hold exactly that float value,
        // not the decimal 4.4.
        EXPECT_EQ (p.modelBank.outputLevelDbu (ModelSlot::bufferedBypass).value_or (0.0), static_cast<double> (4.4f));
        EXPECT_EQ (p.modelBank.outputLevelDbu (ModelSlot::dryOut).value_or (0.0), static_cast<double> (4.3f));
    }
}

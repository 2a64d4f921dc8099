#include "engine/VevodoVaruProcessor.h"

#include "platform/Platform.h"
#include "PluginIdentity.h"

namespace vevodovaru
{
    VevodoVaruProcessor::VevodoVaruProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
          updateChecker (identity::updateProductId, identity::version),
          diagnostics (identity::name)
    {
        // Hosts see the 48 kHz latency before the first prepare.
        setLatencySamples (reportedLatencySamples);

        diagnostics.snapshotProvider = [this] { return makeDiagnosticsSnapshot(); };

        rateValue = parameters.getRawParameterValue ("rate");
        depthValue = parameters.getRawParameterValue ("depth");
        footswitchValue = parameters.getRawParameterValue ("footswitch");
        calibrationSourceValue = parameters.getRawParameterValue ("calibrationSource");
        calibrationLevelValue = parameters.getRawParameterValue ("calibrationLevel");

        loadCalibrationSettings();
    }

    VevodoVaruProcessor::~VevodoVaruProcessor() = default;

    //==============================================================================================
    // Identity and programs

    const juce::String VevodoVaruProcessor::getName() const { return identity::name; }
    double VevodoVaruProcessor::getTailLengthSeconds() const { return 0.0; }
    bool VevodoVaruProcessor::acceptsMidi() const { return false; }
    bool VevodoVaruProcessor::producesMidi() const { return false; }
    bool VevodoVaruProcessor::hasEditor() const { return true; }
    int VevodoVaruProcessor::getNumPrograms() { return 1; }
    int VevodoVaruProcessor::getCurrentProgram() { return 0; }
    void VevodoVaruProcessor::setCurrentProgram (int) {}
    const juce::String VevodoVaruProcessor::getProgramName (int) { return {}; }
    void VevodoVaruProcessor::changeProgramName (int, const juce::String&) {}

    //==============================================================================================
    // Parameters

    namespace
    {
        // The footswitch's reading of typed text: its own value texts "NORMAL" (bypassed, true)
        // and "EFFECT" (engaged, false) in any case and with surrounding spaces, otherwise exactly
        // the framework's default boolean reading as of JUCE 7.0.5 (kept here so that it does not
        // change with the framework).
        bool footswitchFromText (const juce::String& text)
        {
            const auto trimmed = text.trim();

            if (trimmed.equalsIgnoreCase ("NORMAL"))
                return true;

            if (trimmed.equalsIgnoreCase ("EFFECT"))
                return false;

            static const juce::StringArray onStrings { TRANS ("on"), TRANS ("yes"), TRANS ("true") };
            static const juce::StringArray offStrings { TRANS ("off"), TRANS ("no"), TRANS ("false") };

            const auto lowercaseText = text.toLowerCase();

            for (const auto& testText : onStrings)
                if (lowercaseText == testText)
                    return true;

            for (const auto& testText : offStrings)
                if (lowercaseText == testText)
                    return false;

            return text.getIntValue() != 0;
        }
    }

    juce::AudioProcessorValueTreeState::ParameterLayout VevodoVaruProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "rate", 1 }, "Rate",
            juce::NormalisableRange<float> (0.3f, 3.0f, 0.01f, 0.5f), 1.0f,
            juce::AudioParameterFloatAttributes().withLabel ("Hz")));

        // A fraction from 0 to 1, although hosts show the unit "%".
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "depth", 1 }, "Depth",
            juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f), 0.5f,
            juce::AudioParameterFloatAttributes().withLabel ("%")));

        // false engages the effect, true bypasses the chorus (labelled as on the hardware).
        // Typed text reads the parameter's own texts back; everything else as the framework reads it.
        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { "footswitch", 1 }, "Footswitch", false,
            juce::AudioParameterBoolAttributes()
                .withStringFromValueFunction ([] (bool value, int) { return juce::String (value ? "NORMAL" : "EFFECT"); })
                .withValueFromStringFunction (footswitchFromText)));

        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { "calibrationSource", 1 }, "Calibration Source",
            juce::StringArray { "Line", "DI" }, 0));

        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "calibrationLevel", 1 }, "Calibration Level",
            juce::NormalisableRange<float> (-20.0f, 40.0f, 0.1f, 1.0f), 12.2f,
            juce::AudioParameterFloatAttributes().withLabel ("dBu")));

        return layout;
    }

    //==============================================================================================
    // Preparation

    void VevodoVaruProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
    {
        maxBlockSize = maximumExpectedSamplesPerBlock < 512 ? 512 : maximumExpectedSamplesPerBlock;
        const int numOutputs = getTotalNumOutputChannels();

        const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (maxBlockSize),
                                            static_cast<juce::uint32> (numOutputs) };
        chorus.prepare (spec);
        modelBank.prepare (spec);

        dryBuffer.setSize (numOutputs, maxBlockSize, false, false, true);

        const double l1 = modelBank.latencySamples (ModelSlot::bufferedBypass);
        const double l2 = modelBank.latencySamples (ModelSlot::dryOut);
        reportedLatencySamples = juce::jmax (0, juce::roundToInt (l1));
        slotAlignSamples = juce::jmax (0, juce::roundToInt (l1 - l2));
        setLatencySamples (reportedLatencySamples);

        dryDelay.prepare (numOutputs, slotAlignSamples);
        // The host's own announced block size goes to the log, not the chunk length.
        diagnostics.notePrepare (sampleRate, maximumExpectedSamplesPerBlock, getTotalNumInputChannels(),
                                 numOutputs, reportedLatencySamples, juce::PluginHostType().getHostDescription());
        rightDelay.prepare (numOutputs, slotAlignSamples);
        bypassDelay.prepare (numOutputs, reportedLatencySamples);
    }

    void VevodoVaruProcessor::reset()
    {
        chorus.reset();
        modelBank.reset();
        dryDelay.reset();
        rightDelay.reset();
        bypassDelay.reset();
    }

    void VevodoVaruProcessor::releaseResources()
    {
        // Only logged: buffers, models and delay lines stay as prepared until the next prepare.
        const juce::ScopedLock lock (diagnostics.logLock);
        diagnostics.writeLine ("RELEASE");
    }

    bool VevodoVaruProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto out = layouts.getMainOutputChannelSet();
        const auto in = layouts.getMainInputChannelSet();

        if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
            return false;

        return in == out;
    }

    //==============================================================================================
    // Block processing

    float VevodoVaruProcessor::getCalibrationTargetDbu() const noexcept
    {
        const float source = calibrationSourceValue != nullptr ? calibrationSourceValue->load() : 0.0f;
        if (juce::roundToInt (source) == 0)
            return 4.0f;
        return calibrationLevelValue != nullptr ? calibrationLevelValue->load() : 0.0f;
    }

    void VevodoVaruProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const auto t0 = tamsel::platform::getHighResolutionTicks();
        diagnostics.analyseInputBlock (buffer);

        const int n = buffer.getNumSamples();
        if (n > maxBlockSize)
            diagnostics.noteOversizeBlock (n, maxBlockSize);

        juce::dsp::AudioBlock<float> whole (buffer);
        if (n <= maxBlockSize)
        {
            processChunk (whole);
        }
        else
        {
            // Hosts that send more than they announced still get every sample processed.
            for (int p = 0; p < n; p += maxBlockSize)
            {
                auto slice = whole.getSubBlock (static_cast<size_t> (p),
                                                static_cast<size_t> (juce::jmin (n - p, maxBlockSize)));
                processChunk (slice);
            }
        }

        // The time covers the input analysis and the processing, not the output analysis.
        const auto t1 = tamsel::platform::getHighResolutionTicks();
        diagnostics.analyseOutputBlock (buffer, static_cast<double> (t1 - t0)
                                                    / static_cast<double> (tamsel::platform::getHighResolutionTicksPerSecond()));
    }

    void VevodoVaruProcessor::processChunk (juce::dsp::AudioBlock<float>& chunk)
    {
        juce::ScopedNoDenormals noDenormals;

        // A footswitch value that is not a number counts as bypassed: the comparison is false.
        const float footswitch = footswitchValue != nullptr ? footswitchValue->load() : 0.0f;
        const bool effectEngaged = footswitch < 0.5f;

        const int numChannels = static_cast<int> (chunk.getNumChannels());
        const size_t numSamples = chunk.getNumSamples();

        auto setChorusTargets = [this]
        {
            chorus.rateHz = rateValue != nullptr ? rateValue->load() : 1.0f;
            chorus.targetDepth = depthValue != nullptr ? depthValue->load() : 0.5f;
        };

        if (numChannels == 2)
        {
            auto left = chunk.getSingleChannelBlock (0);
            auto right = chunk.getSingleChannelBlock (1);

            runCalibratedModel (1, left);
            if (effectEngaged)
            {
                setChorusTargets();
                chorus.process (left, nullptr);
            }
            runCalibratedModel (2, right);
            rightDelay.process (1, right.getChannelPointer (0), static_cast<int> (numSamples));
            return;
        }

        // Mono (or any other count): the dry path runs whether or not the effect is engaged, so
        // its models and delay stay continuous when the footswitch changes. The dry copy never
        // reaches beyond dryBuffer, whatever channel count arrives.
        const int dryChannels = juce::jmin (numChannels, dryBuffer.getNumChannels());
        const size_t drySamples = juce::jmin (numSamples, static_cast<size_t> (dryBuffer.getNumSamples()));
        juce::dsp::AudioBlock<float> dryView = juce::dsp::AudioBlock<float> (dryBuffer)
                                                   .getSubsetChannelBlock (0, static_cast<size_t> (dryChannels))
                                                   .getSubBlock (0, drySamples);
        dryView.copyFrom (chunk.getSubsetChannelBlock (0, static_cast<size_t> (dryChannels)).getSubBlock (0, drySamples));
        runCalibratedModel (2, dryView);
        for (int k = 0; k < dryChannels; ++k)
            dryDelay.process (k, dryView.getChannelPointer (static_cast<size_t> (k)), static_cast<int> (drySamples));

        runCalibratedModel (1, chunk);
        if (effectEngaged)
        {
            setChorusTargets();
            auto mixed = chunk.getSubsetChannelBlock (0, static_cast<size_t> (dryChannels)).getSubBlock (0, drySamples);
            chorus.process (mixed, &dryView);
        }
    }

    float VevodoVaruProcessor::calibrationGain (float differenceDb) noexcept
    {
        return differenceDb > -100.0f ? std::pow (10.0f, 0.05f * differenceDb) : 0.0f;
    }

    void VevodoVaruProcessor::runCalibratedModel (int slot, juce::dsp::AudioBlock<float>& block)
    {
        // A slot without a model, or a model that was not trained at a known level, runs as it is.
        const auto inputLevel = modelBank.inputLevelDbu (slot);
        if (! inputLevel.has_value())
        {
            modelBank.run (slot, block);
            return;
        }

        // Drive the model at its training level and bring its output back to the target level.
        const float target = getCalibrationTargetDbu();
        block.multiplyBy (calibrationGain (target - static_cast<float> (*inputLevel)));
        modelBank.run (slot, block);

        if (const auto outputLevel = modelBank.outputLevelDbu (slot))
            block.multiplyBy (calibrationGain (static_cast<float> (*outputLevel) - target));
    }

    void VevodoVaruProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;

        const int n = buffer.getNumSamples();
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, n);

        // Delayed by the reported latency, so the host's bypass stays in time with the effect.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            bypassDelay.process (ch, buffer.getWritePointer (ch), n);
    }

    //==============================================================================================
    // Diagnostics

    juce::String VevodoVaruProcessor::makeDiagnosticsSnapshot() const
    {
        auto plain = [] (const std::atomic<float>* value)
        { return juce::String (static_cast<double> (value != nullptr ? value->load() : 0.0f)); };

        return "rate=" + plain (rateValue)
             + "\ndepth=" + plain (depthValue)
             + "\ncalibrationTargetDbu=" + juce::String (static_cast<double> (getCalibrationTargetDbu()))
             + "\nfootswitch(0=effect)=" + plain (footswitchValue)
             + "\nlatencyReported=" + juce::String (getLatencySamples());
    }
}

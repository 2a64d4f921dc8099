#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/CalibrationTable.h"
#include "engine/ChorusEngine.h"
#include "engine/LatencyDelayLine.h"
#include "engine/ModelBank.h"
#include "services/AudioDiagnostics.h"
#include "services/UpdateChecker.h"

namespace vevodovaru
{
    // The plug-in's audio processor: identity, buses, the five parameters, block processing
    // through the tone models, the chorus and the alignment delays, host state and settings files.
    class VevodoVaruProcessor : public juce::AudioProcessor
    {
    public:
        VevodoVaruProcessor();
        ~VevodoVaruProcessor() override;

        const juce::String getName() const override;
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override;

        using juce::AudioProcessor::processBlock;
        using juce::AudioProcessor::processBlockBypassed;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        double getTailLengthSeconds() const override;

        // A host's reset (transport jump, loop restart): every piece of audio state returns to
        // what prepareToPlay leaves, the models as right after their prewarm. It may come on the
        // audio thread: nothing is allocated, locked or prewarmed again. The diagnostics are not
        // audio state and carry on.
        void reset() override;
        bool acceptsMidi() const override;
        bool producesMidi() const override;
        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override;

        int getNumPrograms() override;
        int getCurrentProgram() override;
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;
        void changeProgramName (int index, const juce::String& newName) override;

        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

        // Calibration target in dBu: +4.0 for a line source, else the calibration level.
        float getCalibrationTargetDbu() const noexcept;

        // Linear gain for a level difference in dB: 10^(0.05 dB) in single precision, and exactly
        // 0 at -100 dB and below (or for a difference that is not a number).
        static float calibrationGain (float differenceDb) noexcept;

        // Settings text handed to the diagnostics' live capture.
        juce::String makeDiagnosticsSnapshot() const;

        // Settings files shared by every instance and both builds.
        juce::File getCalibrationFile() const;
        juce::File getFirstRunFile() const;
        bool isFirstRun() const;
        void loadCalibrationSettings();
        void saveCalibrationSettings();
        void saveFirstRunFile();

        // Chunk length block processing works in; at least 512, set by prepareToPlay.
        int maxBlockSize = 512;

        juce::AudioProcessorValueTreeState parameters;

        // Label of the device last picked for calibration. Hosts may save or restore the state on
        // any thread while the editor uses the name on the message thread, so every access outside
        // construction holds deviceNameLock.
        juce::String lastCalibratedDeviceName;
        juce::CriticalSection deviceNameLock;

        // Looks once per instance for a newer release; constructing it starts the request.
        tamsel::UpdateChecker updateChecker;

        ChorusEngine chorus;
        ModelBank modelBank;
        CalibrationTable calibrationTable; // parsed from the embedded table at construction

        std::atomic<float>* rateValue = nullptr;
        std::atomic<float>* depthValue = nullptr;
        std::atomic<float>* footswitchValue = nullptr;
        std::atomic<float>* calibrationSourceValue = nullptr;
        std::atomic<float>* calibrationLevelValue = nullptr;

        // Declared after the value pointers and destroyed before the parameters: its snapshot
        // function reads them.
        AudioDiagnostics diagnostics;

        juce::AudioBuffer<float> dryBuffer;
        int reportedLatencySamples = 21;
        int slotAlignSamples = 4;
        LatencyDelayLine dryDelay, rightDelay, bypassDelay;

    private:
        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
        void processChunk (juce::dsp::AudioBlock<float>& chunk);
        void runCalibratedModel (int slot, juce::dsp::AudioBlock<float>& block);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VevodoVaruProcessor)
    };
}

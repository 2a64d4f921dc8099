#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Our own runtime for Neural Amp Modeler model files. It exposes the part of the NAM core
// library's interface that the model bank uses, under the library's names, so that the bank could
// be linked against the real library unchanged.
namespace nam
{
    // A parsed model file: everything the factory needs to build a model.
    struct dspData
    {
        std::string version;
        std::string architecture;
        nlohmann::json config;
        nlohmann::json metadata;
        std::vector<float> weights;
        double expected_sample_rate = -1.0;
    };

    // A mono-in, mono-out neural audio model processing 64-bit samples.
    class DSP
    {
    public:
        explicit DSP (double expectedSampleRate);
        virtual ~DSP() = default;

        DSP (const DSP&) = delete;
        DSP& operator= (const DSP&) = delete;

        // Processes numFrames samples from input[0] into output[0]; input == output works. The base
        // class copies. Never call with more frames than the last Reset's maxBufferSize; a model may
        // split such a call internally, but must never touch memory out of bounds.
        virtual void process (double** input, double** output, int numFrames);

        // Stores the rate (the computation does not depend on it), sizes the buffers for
        // maxBufferSize frames, clears every history and prewarms. Allocates: never on the audio thread.
        virtual void Reset (double sampleRate, int maxBufferSize);

        // The same as Reset (which already prewarms); kept for the library's interface.
        void ResetAndPrewarm (double sampleRate, int maxBufferSize);

        // Feeds silence until the model's histories hold their steady state for a silent input.
        virtual void prewarm();

        // How many samples of silence prewarm() processes at least.
        virtual int PrewarmSamples() const { return 0; }

        // Not in the NAM library: returns the model to the state its last prewarm (by Reset or
        // the factory) left it in, without allocating and without prewarming again, so that a
        // host's reset can run on the audio thread; prewarm keeps what this needs. Returns false,
        // changing nothing, for a model that was never prewarmed since its buffers were sized. A
        // model without state has nothing to do.
        virtual bool RestorePrewarmedState() noexcept { return true; }

        virtual int NumInputChannels() const { return 1; }
        virtual int NumOutputChannels() const { return 1; }

        // The sample rate the model was trained at, or -1 when the file does not say.
        double GetExpectedSampleRate() const { return expectedSampleRate; }

        // Training levels in dBu from the file's metadata. They are stored as 32-bit floats, like
        // the library does, so 4.4 reads back as 4.4000000953674316. No gain is applied from them.
        bool HasInputLevel() const { return inputLevel.present; }
        double GetInputLevel() const { return inputLevel.value; }
        void SetInputLevel (double level);
        bool HasOutputLevel() const { return outputLevel.present; }
        double GetOutputLevel() const { return outputLevel.value; }
        void SetOutputLevel (double level);
        bool HasLoudness() const { return loudness.present; }
        double GetLoudness() const { return loudness.value; }
        void SetLoudness (double value);

    protected:
        double GetSampleRate() const { return sampleRate; }
        int GetMaxBufferSize() const { return maxBufferSize; }

    private:
        struct Level
        {
            bool present = false;
            float value = 0.0f;
        };

        double expectedSampleRate;
        double sampleRate = -1.0;
        int maxBufferSize = 0;
        Level inputLevel, outputLevel, loudness;
    };
} // namespace nam

#pragma once

#include <juce_dsp/juce_dsp.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/EmbeddedModels.h"
#include "engine/ResamplerPair.h"
#include "nam/dsp.h"

namespace vevodovaru
{
    // The model bank's slot indices. Slot 0 ("Primary") has no embedded model and stays empty.
    struct ModelSlot
    {
        enum : int
        {
            primary = 0,
            bufferedBypass = 1,
            dryOut = 2,
            count = 3
        };
    };

    // The tone models, one instance per channel and slot. The models always run at 48 kHz; at
    // any other host rate each instance sits between a pair of sinc converters with a small
    // output FIFO. Everything is built in prepare; run allocates nothing.
    class ModelBank
    {
    public:
        // Each model's own latency at 48 kHz, by slot, in samples.
        static constexpr std::array<double, ModelSlot::count> modelLatencyAt48k { 21.4, 21.4, 17.1 };

        static constexpr double modelSampleRate = 48000.0;

        ModelBank();
        ~ModelBank();

        ModelBank (const ModelBank&) = delete;
        ModelBank& operator= (const ModelBank&) = delete;

        // Rebuilds every slot from the embedded models for the given rate, maximum block size and
        // channel count. Never throws: a slot that cannot be built is left empty.
        void prepare (const juce::dsp::ProcessSpec& newSpec);

        // Builds the slot's models from the embedded model of that name, one per prepared channel.
        // Returns false, with the slot empty, when the name is not embedded or the build fails.
        bool loadSlot (int slot, const char* name);

        // The same from a given record; the name lookup above ends here.
        bool loadSlot (int slot, const EmbeddedModel& record);

        // Runs channel c of the block through the slot's model c, in place, on the audio thread.
        // Channels without a model pass unchanged. Blocks are meant to be at most the prepared
        // maximum; a longer one is processed in consecutive pieces of that length, with the same
        // result as if it had come as separate blocks.
        void run (int slot, juce::dsp::AudioBlock<float>& block);

        // Returns every model, converter pair and FIFO to the state prepare left them in: the
        // models as right after their prewarm, the converters and FIFOs cleared. For a host's
        // reset: no allocation, no lock, no prewarm, so it may run on the audio thread (never
        // at the same time as run).
        void reset() noexcept;

        // The slot's latency in host samples (model, converters and FIFO).
        double latencySamples (int slot) const noexcept;

        // The training levels of the slot's first model, when it has them.
        std::optional<double> inputLevelDbu (int slot) const noexcept;
        std::optional<double> outputLevelDbu (int slot) const noexcept;

        // Builds one model from an embedded record, its configuration completed first; the model
        // is not yet reset or prewarmed. Throws for a description the runtime cannot build.
        static std::unique_ptr<nam::DSP> buildModel (const EmbeddedModel& record);

        // Completes a WaveNet "config" with the members the model reader takes ("bottleneck",
        // "layer1x1", a per-layer activation array) where they are missing; leaves the rest alone.
        static void patchModelConfig (nlohmann::json& config);

        // Clears both converters and the FIFO, which then holds 3 samples of silence.
        static void resetResamplerPair (ResamplerPair& pair) noexcept;

        // Read-only views for the processor's checks, tests and diagnostics.
        bool isResampling() const noexcept { return resampling; }
        double getHostSampleRate() const noexcept { return hostSampleRate; }
        int getModelBlockSize() const noexcept { return modelBlockSize; }
        const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }
        int getNumModels (int slot) const noexcept;
        const nam::DSP* getModel (int slot, int channel) const noexcept;
        const std::vector<ResamplerPair>* getConverters (int slot) const noexcept;

    private:
        static bool isValidSlot (int slot) noexcept { return slot >= 0 && slot < ModelSlot::count; }

        void setUpResamplerPair (ResamplerPair& pair) const;
        void clearSlot (int slot) noexcept;
        void runDirect (nam::DSP& model, float* samples, int numSamples) noexcept;
        void runResampled (nam::DSP& model, ResamplerPair& pair, float* samples, int numSamples) noexcept;

        std::array<std::vector<std::unique_ptr<nam::DSP>>, ModelSlot::count> models;
        std::array<std::vector<ResamplerPair>, ModelSlot::count> converters;
        bool resampling = false;
        double hostSampleRate = 48000.0;
        int modelBlockSize = 512;
        juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
        std::vector<double> scratch;
    };
}

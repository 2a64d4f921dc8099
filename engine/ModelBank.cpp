/*
 * Runs the built-in tone models on host audio, one model instance per channel for each of three
 * slots (Primary, BufferedBypass, DryOut), each built from an embedded JSON description and weight
 * table. prepare compares the host rate with the model rate and, when they differ, gives each
 * channel of a loaded slot a ResamplerPair: an up-converter to the model rate, the model, a
 * down-converter back, and a FIFO that evens out how many samples each block yields. One
 * double-precision scratch buffer carries every piece through a model. prepare must come before
 * run; reset returns models and FIFOs to their just-prepared state without allocating.
 */
#include "engine/ModelBank.h"

#include "nam/get_dsp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vevodovaru
{
    namespace
    {
        // The FIFO starts each preparation with this many silent samples: the margin that lets
        // the converters deliver a sample or two fewer in one block than in the next.
        constexpr int fifoPrefill = 3;

        // Window shape shared by both converters of every pair; the down-converter's half length
        // is fixed at 48 taps, while the up-converter's scales with the host rate.
        constexpr double kaiserBeta = 8.6;
        constexpr int downHalfTaps = 48;

        // Limits that keep absurd host values from sizing absurd buffers: the largest block the
        // bank sizes for and the largest model-rate block it accepts.
        constexpr std::uint32_t largestBlock = 1u << 20;
        constexpr double largestModelBlock = double (1 << 24);
        constexpr double highestResampledRate = 1.0e6;
    }

    // Defined here, where nam/get_dsp.h makes nam::DSP a complete type, so the members holding
    // unique_ptr<nam::DSP> can be destroyed.
    ModelBank::ModelBank() = default;
    ModelBank::~ModelBank() = default;

    void ModelBank::prepare (const juce::dsp::ProcessSpec& newSpec)
    {
        // Kept for loadSlot and setUpResamplerPair, which later read its channel count and maximum
        // block size.
        spec = newSpec;
        hostSampleRate = spec.sampleRate;

        const double sr = spec.sampleRate;
        // A host reporting a maximum block of 0 is treated as 1; anything above 2^20 is capped
        // there.
        const int maxBlock = (int) juce::jlimit (1u, largestBlock, spec.maximumBlockSize);

        // More than half a hertz away from the model rate means resampling. A NaN rate makes the
        // comparison false, so it runs direct without reaching the checks below.
        resampling = std::abs (sr - modelSampleRate) > 0.5;

        if (resampling)
        {
            // With a 48000 Hz model rate, 512 samples at 44100 Hz give ceil (557.28) = 558, so
            // modelBlockSize becomes 566. Writing the test as ! (wanted <= limit) also rejects a
            // NaN result.
            const double wanted = std::ceil ((double) maxBlock * modelSampleRate / sr);

            // A rate the converters cannot serve (not finite, not positive, or so far from audio
            // rates that the buffers would not fit) runs the models directly, as at 48 kHz.
            if (! std::isfinite (sr) || sr <= 0.0 || sr > highestResampledRate || ! (wanted <= largestModelBlock))
                resampling = false;
            else
                modelBlockSize = (int) wanted + 8;
        }

        // Direct runs hand the model host blocks unchanged, so the model block is the host block.
        if (! resampling)
            modelBlockSize = maxBlock;

        // If the scratch buffer cannot be allocated, it is left empty and every slot below is
        // cleared rather than loaded.
        try
        {
            scratch.assign ((size_t) modelBlockSize, 0.0);
        }
        catch (...)
        {
            scratch.clear();
        }

        // prepare runs inside the host's prepareToPlay: nothing may escape from it.
        static const char* const slotNames[ModelSlot::count] = { "Primary", "BufferedBypass", "DryOut" };

        // Each slot loads on its own, so one that fails to build leaves the others usable.
        for (int slot = 0; slot < ModelSlot::count; ++slot)
        {
            try
            {
                if (scratch.size() == (size_t) modelBlockSize)
                    loadSlot (slot, slotNames[slot]);
                else
                    clearSlot (slot);
            }
            catch (...)
            {
                clearSlot (slot);
            }
        }
    }

    // The slot is emptied before the lookup, so an unknown name leaves it without models.
    bool ModelBank::loadSlot (int slot, const char* name)
    {
        if (! isValidSlot (slot))
            return false;

        models[(size_t) slot].clear();

        const auto* record = findEmbeddedModel (name);
        if (record == nullptr)
            return false;

        return loadSlot (slot, *record);
    }

    // Parses the description, patches its config for the reader and copies the weights out of the
    // static table. A malformed description throws from parse, and loadSlot catches that.
    std::unique_ptr<nam::DSP> ModelBank::buildModel (const EmbeddedModel& record)
    {
        auto j = nlohmann::json::parse (record.description);
        // On this non-const object, a missing "config" is inserted as null, which patchModelConfig
        // then leaves alone.
        patchModelConfig (j["config"]);

        nam::dspData data;
        data.version = j["version"].get<std::string>();
        data.architecture = j["architecture"].get<std::string>();
        data.config = j["config"];
        data.metadata = j.value ("metadata", nlohmann::json());
        data.expected_sample_rate = nam::get_sample_rate_from_nam_file (j);
        data.weights.assign (record.weights, record.weights + record.weightCount);

        return nam::get_dsp (data);
    }

    bool ModelBank::loadSlot (int slot, const EmbeddedModel& record)
    {
        if (! isValidSlot (slot))
            return false;

        auto& slotModels = models[(size_t) slot];
        slotModels.clear();

        // A record with a positive weight count but no weights is refused; zero weights with a
        // null pointer are accepted.
        if (record.description == nullptr || (record.weights == nullptr && record.weightCount > 0))
            return false;

        const int numChannels = (int) std::min<std::uint32_t> (spec.numChannels, (std::uint32_t) std::numeric_limits<int>::max());

        try
        {
            for (int c = 0; c < numChannels; ++c)
            {
                std::unique_ptr<nam::DSP> model;

                try
                {
                    model = buildModel (record);
                }
                catch (const std::exception&)
                {
                    slotModels.clear();
                    return false;
                }

                // Only models with at most two inputs and exactly one output are kept, since run
                // feeds each model one channel in place.
                if (model == nullptr || model->NumInputChannels() > 2 || model->NumOutputChannels() != 1)
                {
                    slotModels.clear();
                    return false;
                }

                // The embedded models never fail here, but whatever the library might throw
                // must not reach the host: such a model is treated like one that did not build.
                try
                {
                    // Prewarmed at the model rate for the largest model-rate block, which run
                    // never exceeds; reset later returns to this state.
                    model->ResetAndPrewarm (modelSampleRate, modelBlockSize);
                }
                catch (...)
                {
                    slotModels.clear();
                    return false;
                }

                slotModels.push_back (std::move (model));
            }

            // Rebuilt on every load. Without resampling the slot keeps no converters, and run
            // takes the direct path.
            auto& pairs = converters[(size_t) slot];
            pairs.clear();

            if (resampling)
            {
                pairs.resize ((size_t) numChannels);

                for (auto& pair : pairs)
                    setUpResamplerPair (pair);
            }
        }
        catch (...)
        {
            // Out of memory while storing a model or sizing the converters.
            clearSlot (slot);
            return false;
        }

        return true;
    }

    void ModelBank::clearSlot (int slot) noexcept
    {
        models[(size_t) slot].clear();
        converters[(size_t) slot].clear();
    }

    void ModelBank::setUpResamplerPair (ResamplerPair& pair) const
    {
        const double sr = hostSampleRate;
        const int maxBlock = (int) juce::jlimit (1u, largestBlock, spec.maximumBlockSize);
        const int m = modelBlockSize;

        // One cutoff for both directions, just under the lower of the two Nyquist frequencies.
        const double cutoff = std::min (modelSampleRate, sr) * 0.5 * 0.955;
        // Example: 44100 Hz gives lround (44.1) = 44 taps and a cutoff of 44100 x 0.5 x 0.955 =
        // 21057.75 Hz; 96000 Hz gives 96 taps.
        const int upHalfTaps = std::max (2, (int) std::lround (sr * 0.001));

        pair.up.init (sr, modelSampleRate, upHalfTaps, cutoff, kaiserBeta, maxBlock);
        pair.down.init (modelSampleRate, sr, downHalfTaps, cutoff, kaiserBeta, m);

        pair.upBuffer.assign ((size_t) m, 0.0f);
        pair.modelBuffer.assign ((size_t) m, 0.0f);
        // The FIFO holds two host blocks plus 256 slots, enough room for the prefill and for
        // uneven converter output.
        pair.downBuffer.assign ((size_t) ((int) std::ceil ((double) m / pair.down.step) + 10), 0.0f);
        pair.fifo.assign ((size_t) (2 * maxBlock + 256), 0.0f);

        resetResamplerPair (pair);
    }

    void ModelBank::resetResamplerPair (ResamplerPair& pair) noexcept
    {
        pair.up.reset();
        pair.down.reset();
        std::fill (pair.fifo.begin(), pair.fifo.end(), 0.0f);
        // The prefill zeros are what the next run hands out first; min keeps an empty FIFO at a
        // count of 0.
        pair.fifoCount = std::min (fifoPrefill, (int) pair.fifo.size());
    }

    // No allocation: models restore their prewarmed state and FIFOs refill with the prefill
    // silence.
    void ModelBank::reset() noexcept
    {
        for (auto& slotModels : models)
            for (auto& model : slotModels)
                if (model != nullptr)
                    model->RestorePrewarmedState();

        for (auto& pairs : converters)
            for (auto& pair : pairs)
                resetResamplerPair (pair);
    }

    void ModelBank::run (int slot, juce::dsp::AudioBlock<float>& block)
    {
        if (! isValidSlot (slot))
            return;

        auto& slotModels = models[(size_t) slot];
        if (slotModels.empty() || block.getNumChannels() == 0)
            return;

        auto& pairs = converters[(size_t) slot];
        const auto numSamples = block.getNumSamples();
        // Channels beyond the slot's model count are left untouched.
        const auto numChannels = std::min (block.getNumChannels(), slotModels.size());

        for (size_t c = 0; c < numChannels; ++c)
        {
            auto* model = slotModels[c].get();
            if (model == nullptr)
                continue;

            // Without a converter pair for this channel the direct path is used, even while
            // resampling.
            ResamplerPair* pair = (resampling && c < pairs.size()) ? &pairs[c] : nullptr;

            // The buffers hold one prepared block: a longer block (outside the processor's
            // contract) goes through in consecutive pieces instead of overrunning them.
            const size_t pieceLimit = pair != nullptr ? (size_t) std::max (0, pair->up.maxBlock)
                                                      : std::min ((size_t) std::max (0, modelBlockSize), scratch.size());
            // A limit of 0 (no scratch buffer) skips the channel. Otherwise a 1000-sample block
            // with a limit of 512 goes through as pieces of 512 and 488.
            if (pieceLimit == 0)
                continue;

            float* samples = block.getChannelPointer (c);

            for (size_t offset = 0; offset < numSamples;)
            {
                const auto piece = (int) std::min (pieceLimit, numSamples - offset);

                if (pair != nullptr)
                    runResampled (*model, *pair, samples + offset, piece);
                else
                    runDirect (*model, samples + offset, piece);

                offset += (size_t) piece;
            }
        }
    }

    // Converts into scratch, lets the model work in place on it, and converts back. run's piece
    // limit keeps numSamples within scratch.
    void ModelBank::runDirect (nam::DSP& model, float* samples, int numSamples) noexcept
    {
        double* buffer = scratch.data();

        for (int i = 0; i < numSamples; ++i)
            buffer[i] = (double) samples[i];

        model.process (&buffer, &buffer, numSamples);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = (float) buffer[i];
    }

    void ModelBank::runResampled (nam::DSP& model, ResamplerPair& pair, float* samples, int numSamples) noexcept
    {
        const int upRoom = std::min (modelBlockSize, std::min ((int) pair.upBuffer.size(), (int) scratch.size()));
        // m is how many model-rate samples the up-converter produced, at most upRoom.
        const int m = pair.up.process (samples, numSamples, pair.upBuffer.data(), upRoom);

        int d = 0;

        if (m > 0)
        {
            double* buffer = scratch.data();

            for (int i = 0; i < m; ++i)
                buffer[i] = (double) pair.upBuffer[(size_t) i];

            model.process (&buffer, &buffer, m);

            for (int i = 0; i < m; ++i)
                pair.modelBuffer[(size_t) i] = (float) buffer[i];

            d = pair.down.process (pair.modelBuffer.data(), m, pair.downBuffer.data(), (int) pair.downBuffer.size());
        }

        // Whatever does not fit in the FIFO is dropped.
        const int fifoSize = (int) pair.fifo.size();
        for (int i = 0; i < d && pair.fifoCount < fifoSize; ++i)
            pair.fifo[(size_t) pair.fifoCount++] = pair.downBuffer[(size_t) i];

        // Example: a prefill of 3 plus 510 new samples makes 513; a 512-sample block takes 512,
        // and the one left over goes first next time. Any shortfall is filled with silence.
        const int k = std::min (pair.fifoCount, numSamples);
        std::copy (pair.fifo.begin(), pair.fifo.begin() + k, samples);
        std::fill (samples + k, samples + numSamples, 0.0f);

        // Moves the undelivered samples to the front so the next call appends after them.
        std::copy (pair.fifo.begin() + k, pair.fifo.begin() + pair.fifoCount, pair.fifo.begin());
        pair.fifoCount -= k;
    }

    double ModelBank::latencySamples (int slot) const noexcept
    {
        if (! isValidSlot (slot))
            return 0.0;

        const double modelLatency = modelLatencyAt48k[(size_t) slot];

        if (! resampling)
            return modelLatency;

        const auto& pairs = converters[(size_t) slot];
        // A slot without converter pairs reports only the model's latency scaled to the host rate.
        if (pairs.empty())
            return modelLatency * hostSampleRate / modelSampleRate;

        // Down-converter (its half length at 48 kHz, scaled), up-converter (its half length in host
        // samples), the model itself scaled to the host rate, and the FIFO's prefill.
        const auto& pair = pairs.front();
        // Example at 44100 Hz with a 48000 Hz model: 48 x 0.91875 = 44.1, plus 44, plus 0.91875 x
        // model latency, plus 3.
        return (double) pair.down.halfTaps * hostSampleRate / modelSampleRate
             + (double) pair.up.halfTaps
             + modelLatency * hostSampleRate / modelSampleRate
             + (double) fifoPrefill;
    }

    // Read from the first channel's model; every channel is built from the same record.
    std::optional<double> ModelBank::inputLevelDbu (int slot) const noexcept
    {
        if (! isValidSlot (slot) || models[(size_t) slot].empty() || models[(size_t) slot].front() == nullptr)
            return std::nullopt;

        auto& model = *models[(size_t) slot].front();
        if (! model.HasInputLevel())
            return std::nullopt;

        return (double) model.GetInputLevel();
    }

    std::optional<double> ModelBank::outputLevelDbu (int slot) const noexcept
    {
        if (! isValidSlot (slot) || models[(size_t) slot].empty() || models[(size_t) slot].front() == nullptr)
            return std::nullopt;

        auto& model = *models[(size_t) slot].front();
        if (! model.HasOutputLevel())
            return std::nullopt;

        return (double) model.GetOutputLevel();
    }

    // Fills in what a layer array omits: bottleneck defaults to channels, and layer1x1 to active
    // with one group. A single "LeakyReLU" becomes one entry per dilation, so dilations [1, 2, 4,
    // 8] yield four entries with a slope of 0.01.
    void ModelBank::patchModelConfig (nlohmann::json& config)
    {
        if (! config.is_object())
            return;

        const auto layers = config.find ("layers");
        if (layers == config.end() || ! layers->is_array())
            return;

        for (auto& layer : *layers)
        {
            if (! layer.is_object() || ! layer.contains ("channels") || ! layer.contains ("dilations"))
                continue;

            if (! layer.contains ("bottleneck"))
                layer["bottleneck"] = layer["channels"];

            if (! layer.contains ("layer1x1"))
                layer["layer1x1"] = nlohmann::json { { "active", true }, { "groups", 1 } };

            // Older files name one activation for the whole array; the reader wants one per layer.
            const auto activation = layer.find ("activation");
            // Already known to be present, so this lookup inserts nothing.
            const auto& dilations = layer["dilations"];

            if (activation != layer.end() && activation->is_string()
                && activation->get_ref<const std::string&>() == "LeakyReLU" && dilations.is_array())
            {
                auto perLayer = nlohmann::json::array();
                for (size_t i = 0; i < dilations.size(); ++i)
                    perLayer.push_back (nlohmann::json { { "type", "LeakyReLU" }, { "negative_slope", 0.01 } });

                *activation = std::move (perLayer);
            }
        }
    }

    int ModelBank::getNumModels (int slot) const noexcept
    {
        return isValidSlot (slot) ? (int) models[(size_t) slot].size() : 0;
    }

    // nullptr for an invalid slot or a channel without a model.
    const nam::DSP* ModelBank::getModel (int slot, int channel) const noexcept
    {
        if (! isValidSlot (slot) || channel < 0 || channel >= (int) models[(size_t) slot].size())
            return nullptr;

        return models[(size_t) slot][(size_t) channel].get();
    }

    // nullptr only for an invalid slot; a valid slot without converters gives an empty vector.
    const std::vector<ResamplerPair>* ModelBank::getConverters (int slot) const noexcept
    {
        return isValidSlot (slot) ? &converters[(size_t) slot] : nullptr;
    }
}

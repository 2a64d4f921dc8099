/*
 * Tests a bank that runs models read through the nam library, by slot and channel. It covers the
 * table of embedded models and preparation at a host rate: away from 48 kHz, the bank builds
 * per-channel converter pairs, buffers and a short FIFO sized for the block. It also covers
 * loading slots from embedded records and running blocks in place. A bank is prepared before slots
 * are loaded or run, and both run and reset are checked to allocate nothing. A pass-through model
 * built from mostly zero weights adds no delay of its own, so the reported latency can be checked
 * against where an impulse and a sine's phase come out.
 */
#include <gtest/gtest.h>

#include "engine/EmbeddedModels.h"
#include "engine/ModelBank.h"
#include "nam/get_dsp.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using vevodovaru::EmbeddedModel;
using vevodovaru::ModelBank;
using vevodovaru::ModelSlot;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    juce::dsp::ProcessSpec makeSpec (double sampleRate, int maxBlock = 512, int channels = 1)
    {
        // The three fields are the sample rate, the maximum block size and the channel count, in
        // that order.
        return { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
    }

    std::vector<float> makeNoise (size_t length, unsigned seed, float amplitude = 0.3f)
    {
        // The seed makes the noise repeatable, so two banks can be fed identical input and
        // compared sample for sample.
        return vevodovaru::test::uniformNoise (length, seed, amplitude);
    }

    // Runs one channel through a slot in blocks of the given length and returns the output.
    std::vector<float> runMono (ModelBank& bank, int slot, std::vector<float> samples, size_t blockLength)
    {
        // The last block is shorter. For example, 1300 samples in blocks of 512 go as 512, 512 and
        // 276.
        for (size_t pos = 0; pos < samples.size(); pos += blockLength)
        {
            float* channel = samples.data() + pos;
            // A one-channel block over a pointer into the vector, so run writes the vector in
            // place.
            juce::dsp::AudioBlock<float> block (&channel, 1, std::min (blockLength, samples.size() - pos));
            bank.run (slot, block);
        }
        return samples;
    }

    // A model with the embedded models' shape that passes its input straight through: layer 0
    // mixes the input into two channels as +x and -x, and since LeakyReLU(x) - LeakyReLU(-x) is
    // 1.01 x for either sign, a head tap of +-1/1.01 on the current sample gives x back. Every
    // other weight is zero, so it adds no latency of its own and shows the converters' delay.
    const EmbeddedModel& passThroughModel()
    {
        // Built once as a static, so the record's weights pointer stays valid for every test that
        // uses it.
        static const std::vector<float> weights = [] {
            // 12146 entries, the same weightCount the embedded models are checked to have.
            std::vector<float> w (12146, 0.0f);
            w[8 + 64 * 6 + 8 + 0] = 1.0f;  // layer 0 mix-in, channel 0
            w[8 + 64 * 6 + 8 + 1] = -1.0f; // layer 0 mix-in, channel 1
            w[12016 + 16 * 0 + 15] = (float) (1.0 / 1.01);
            w[12016 + 16 * 1 + 15] = (float) (-1.0 / 1.01);
            w[12145] = 1.0f; // head scale
            return w;
        }();

        // Borrows the BufferedBypass description, so architecture and config are those of the
        // embedded models and only the weights differ.
        static const EmbeddedModel record { "PassThrough", vevodovaru::findEmbeddedModel ("BufferedBypass")->description,
                                            weights.data(), weights.size() };
        return record;
    }

    // Position and height of the largest magnitude.
    std::pair<size_t, float> peakOf (const std::vector<float>& samples)
    {
        size_t at = 0;
        // The comparison is strict, so among equal magnitudes the earliest index wins.
        for (size_t i = 1; i < samples.size(); ++i)
            if (std::abs (samples[i]) > std::abs (samples[at]))
                at = i;
        // Returns the signed sample, so a negative peak gives a negative height.
        return { at, samples[at] };
    }
}

// ---------------------------------------------------------------------------------------------
// The embedded model table

TEST (ModelBankEmbedded, DescriptionsAreTheCompactModelFilesWithoutWeights)
{
    // An ASSERT, so the [0] and [1] lookups below stay in range.
    ASSERT_EQ (vevodovaru::numEmbeddedModels, 2u);
    EXPECT_STREQ (vevodovaru::embeddedModels[0].name, "BufferedBypass");
    EXPECT_STREQ (vevodovaru::embeddedModels[1].name, "DryOut");

    // The expected byte length of each description string.
    const std::pair<const char*, size_t> expected[] = { { "BufferedBypass", 775 }, { "DryOut", 777 } };

    for (const auto& [name, bytes] : expected)
    {
        SCOPED_TRACE (name);
        const auto* record = vevodovaru::findEmbeddedModel (name);
        ASSERT_NE (record, nullptr);
        EXPECT_EQ (std::strlen (record->description), bytes);
        EXPECT_EQ (record->weightCount, 12146u);

        // ordered_json keeps keys in the text's own order, so the key list checks that order
        // rather than a sorted one.
        const auto description = nlohmann::ordered_json::parse (record->description);
        std::vector<std::string> keys;
        for (const auto& item : description.items())
            keys.push_back (item.key());
        EXPECT_EQ (keys, (std::vector<std::string> { "version", "metadata", "architecture", "config" }));
        // Dumping the parsed text gives the same string back, so each description is stored in
        // nlohmann's compact form.
        EXPECT_EQ (description.dump(), record->description);
        // The descriptions carry no rate that the nam reader picks up; its lookup must give -1.0
        // for them.
        EXPECT_EQ (nam::get_sample_rate_from_nam_file (nlohmann::json::parse (record->description)), -1.0);

        for (std::uint64_t i = 0; i < record->weightCount; ++i)
            ASSERT_TRUE (std::isfinite (record->weights[i])) << i;
    }
}

TEST (ModelBankEmbedded, WeightsMatchTheModelFilesExactly)
{
    for (const char* name : { "BufferedBypass", "DryOut" })
    {
        SCOPED_TRACE (name);
        // Each record is compared with the .nam file of the same name, found under
        // ORNVESK_SOURCE_DIR.
        const auto path = std::string (ORNVESK_SOURCE_DIR) + "/resources/models/" + name + ".nam";
        const auto file = juce::File (path).loadFileAsString().toStdString();
        ASSERT_FALSE (file.empty());

        const auto weights = nlohmann::json::parse (file).at ("weights");
        const auto* record = vevodovaru::findEmbeddedModel (name);
        ASSERT_EQ (weights.size(), record->weightCount);
        for (size_t i = 0; i < weights.size(); ++i)
            ASSERT_EQ ((float) weights[i].get<double>(), record->weights[i]) << i;
    }
}

TEST (ModelBankEmbedded, LookupIsExactAndCaseSensitive)
{
    EXPECT_NE (vevodovaru::findEmbeddedModel ("DryOut"), nullptr);
    // Lookups with a different case, a trailing space, an extension or an empty name must all
    // miss. A null name returns null too.
    for (const char* name : { "Primary", "dryout", "DryOut ", "", "BufferedBypass.nam" })
        EXPECT_EQ (vevodovaru::findEmbeddedModel (name), nullptr) << name;
    EXPECT_EQ (vevodovaru::findEmbeddedModel (nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Preparation: rates, sizes, latencies

TEST (ModelBankPrepare, ResamplesOnlyAwayFrom48k)
{
    struct Case
    {
        double sampleRate;
        int maxBlock;
        bool resampling;
        int modelBlockSize;
    };

    // Only rates within 0.5 Hz of 48000 run without resampling: 48000.4 and 47999.5 do, 48000.6
    // does not. The resampled block sizes fit ceil (maxBlock × 48000 / rate) + 8. For example, 512
    // at 44100 Hz gives 557.3, which rounds up to 558, plus 8 is 566.
    const Case cases[] = {
        { 48000.0, 512, false, 512 },
        { 48000.0, 1024, false, 1024 },
        { 48000.4, 512, false, 512 },
        { 47999.5, 512, false, 512 },
        { 48000.6, 512, true, 520 },
        { 44100.0, 512, true, 566 },
        { 96000.0, 512, true, 264 },
        { 192000.0, 512, true, 136 },
        { 22050.0, 512, true, 1123 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, block " << c.maxBlock);
        ModelBank bank;
        bank.prepare (makeSpec (c.sampleRate, c.maxBlock, 2));

        EXPECT_EQ (bank.isResampling(), c.resampling);
        EXPECT_EQ (bank.getModelBlockSize(), c.modelBlockSize);
        EXPECT_EQ (bank.getHostSampleRate(), c.sampleRate);

        for (int slot : { ModelSlot::bufferedBypass, ModelSlot::dryOut })
        {
            ASSERT_EQ (bank.getNumModels (slot), 2);
            // One model per channel in each embedded slot. There is a converter pair per channel
            // only when resampling, and the primary slot stays empty after prepare.
            EXPECT_EQ (bank.getConverters (slot)->size(), c.resampling ? 2u : 0u);
        }

        EXPECT_EQ (bank.getNumModels (ModelSlot::primary), 0);
        EXPECT_TRUE (bank.getConverters (ModelSlot::primary)->empty());
    }
}

TEST (ModelBankPrepare, LatencyCountsConvertersModelAndFifo)
{
    struct Case
    {
        double sampleRate;
        double primary, bufferedBypass, dryOut;
    };

    // The model's share scales with rate / 48000, so 21.4 at 48 kHz becomes 42.8 at 96 kHz and
    // 19.66125 at 44.1 kHz. Slots that resample add the same amount on top: 91.1 samples at 44.1
    // kHz and 195 at 96 kHz. For example, dryOut at 96 kHz is 17.1 × 2 + 195 = 229.2. The empty
    // primary slot adds nothing.
    const Case cases[] = {
        { 48000.0, 21.4, 21.4, 17.1 },
        { 48000.4, 21.4, 21.4, 17.1 },
        { 44100.0, 19.66125, 110.76125, 106.810625 },
        { 96000.0, 42.8, 237.8, 229.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        ModelBank bank;
        bank.prepare (makeSpec (c.sampleRate));

        EXPECT_DOUBLE_EQ (bank.latencySamples (ModelSlot::primary), c.primary);
        EXPECT_DOUBLE_EQ (bank.latencySamples (ModelSlot::bufferedBypass), c.bufferedBypass);
        EXPECT_DOUBLE_EQ (bank.latencySamples (ModelSlot::dryOut), c.dryOut);
    }

    ModelBank bank;
    bank.prepare (makeSpec (48000.0));
    for (int slot : { -1, 3, 1000 })
        EXPECT_EQ (bank.latencySamples (slot), 0.0) << slot;
}

TEST (ModelBankPrepare, ConverterPairsAreSizedForTheBlock)
{
    struct Case
    {
        double sampleRate;
        int upHalfTaps, upTable, upRing;
        int downTable, downRing, downBuffer, bufferSize;
    };

    // The table sizes fit halfTaps × 512 + 2; for example, 44 × 512 + 2 = 22530. upBuffer and
    // modelBuffer match the model block sizes found in ResamplesOnlyAwayFrom48k.
    const Case cases[] = {
        { 44100.0, 44, 22530, 1264, 24578, 1388, 531, 566 },
        { 96000.0, 96, 49154, 1472, 24578, 784, 538, 264 },
        { 192000.0, 192, 98306, 1856, 24578, 528, 554, 136 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        ModelBank bank;
        bank.prepare (makeSpec (c.sampleRate, 512, 2));

        const auto& pairs = *bank.getConverters (ModelSlot::dryOut);
        ASSERT_EQ (pairs.size(), 2u);

        for (const auto& pair : pairs)
        {
            EXPECT_EQ (pair.up.halfTaps, c.upHalfTaps);
            EXPECT_EQ ((int) pair.up.table.size(), c.upTable);
            EXPECT_EQ (pair.up.ringSize, c.upRing);
            EXPECT_EQ (pair.up.maxBlock, 512);
            EXPECT_DOUBLE_EQ (pair.up.step, c.sampleRate / 48000.0);

            EXPECT_EQ (pair.down.halfTaps, 48);
            EXPECT_EQ ((int) pair.down.table.size(), c.downTable);
            EXPECT_EQ (pair.down.ringSize, c.downRing);
            EXPECT_DOUBLE_EQ (pair.down.step, 48000.0 / c.sampleRate);

            // The same cutoff for both: just under the lower Nyquist frequency.
            const double fc = std::min (48000.0, c.sampleRate) * 0.5 * 0.955;
            EXPECT_EQ (pair.up.table.front(), (float) (2.0 * fc / c.sampleRate));
            EXPECT_EQ (pair.down.table.front(), (float) (2.0 * fc / 48000.0));

            EXPECT_EQ ((int) pair.upBuffer.size(), c.bufferSize);
            EXPECT_EQ ((int) pair.modelBuffer.size(), c.bufferSize);
            EXPECT_EQ ((int) pair.downBuffer.size(), c.downBuffer);
            EXPECT_EQ (pair.fifo.size(), 1280u);
            // A fifoCount of three matches the three silent samples seen in
            // TheFifoHoldsThreeSamplesOfSilenceAfterPrepare.
            EXPECT_EQ (pair.fifoCount, 3);
        }
    }
}

TEST (ModelBankPrepare, ModelsBuildWithOneInputAndOneOutputAndTheirLevels)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        ModelBank bank;
        bank.prepare (makeSpec (48000.0, 512, channels));

        for (int slot : { ModelSlot::bufferedBypass, ModelSlot::dryOut })
        {
            ASSERT_EQ (bank.getNumModels (slot), channels);
            for (int c = 0; c < channels; ++c)
            {
                const auto* model = bank.getModel (slot, c);
                ASSERT_NE (model, nullptr);
                EXPECT_EQ (model->NumInputChannels(), 1);
                EXPECT_EQ (model->NumOutputChannels(), 1);
            }
        }

        EXPECT_EQ (bank.inputLevelDbu (ModelSlot::bufferedBypass), std::optional<double> (5.0));
        EXPECT_EQ (bank.inputLevelDbu (ModelSlot::dryOut), std::optional<double> (5.0));
        // The output levels are float values widened to double, so 4.4 reads back as
        // 4.4000000953674316.
        EXPECT_EQ (bank.outputLevelDbu (ModelSlot::bufferedBypass), std::optional<double> (4.4000000953674316));
        EXPECT_EQ (bank.outputLevelDbu (ModelSlot::dryOut), std::optional<double> (4.300000190734863));
    }
}

TEST (ModelBankPrepare, PreparingTwiceMatchesPreparingOnce)
{
    for (double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank once, twice;
        once.prepare (makeSpec (sampleRate));
        // The first preparation, at another rate, block size and channel count, leaves differently
        // sized state that the second must fully replace.
        twice.prepare (makeSpec (88200.0, 256, 2)); // a different set-up first
        twice.prepare (makeSpec (sampleRate));

        for (int slot : { ModelSlot::bufferedBypass, ModelSlot::dryOut })
        {
            EXPECT_EQ (twice.latencySamples (slot), once.latencySamples (slot));
            EXPECT_EQ (twice.getNumModels (slot), once.getNumModels (slot));
            EXPECT_EQ (twice.getConverters (slot)->size(), once.getConverters (slot)->size());
        }

        // From silence and then with a signal, through the state the first preparation left.
        std::vector<float> input (3000, 0.0f);
        const auto noise = makeNoise (3000, 7);
        input.insert (input.end(), noise.begin(), noise.end());

        const auto expected = runMono (once, ModelSlot::bufferedBypass, input, 512);
        const auto actual = runMono (twice, ModelSlot::bufferedBypass, input, 512);
        ASSERT_EQ (actual, expected);
    }
}

// A host's reset: models as right after their prewarm, converters and FIFOs cleared, so the
// bank continues exactly as one just prepared (the FIFO's three silent samples included), on
// both slots and both channels; nothing is allocated.
TEST (ModelBankRun, ResetReturnsToThePreparedState)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank used, fresh;
        used.prepare (makeSpec (sampleRate, 512, 2));
        fresh.prepare (makeSpec (sampleRate, 512, 2));

        std::vector<float> left = makeNoise (5000, 3, 0.9f), right = makeNoise (5000, 4, 0.9f);
        auto runStereo = [] (ModelBank& bank, int slot, std::vector<float>& l, std::vector<float>& r, size_t blockLength)
        {
            for (size_t pos = 0; pos < l.size(); pos += blockLength)
            {
                float* channels[] { l.data() + pos, r.data() + pos };
                juce::dsp::AudioBlock<float> block (channels, 2, std::min (blockLength, l.size() - pos));
                bank.run (slot, block);
            }
        };

        for (int slot : { ModelSlot::bufferedBypass, ModelSlot::dryOut })
            runStereo (used, slot, left, right, 300);

        {
            vevodovaru::test::AllocationCounter counter;
            used.reset();
            EXPECT_EQ (counter.count(), 0u);
        }

        for (int slot : { ModelSlot::bufferedBypass, ModelSlot::dryOut })
        {
            std::vector<float> input (2000, 0.0f);
            const auto noise = makeNoise (2000, 11);
            input.insert (input.end(), noise.begin(), noise.end());

            // Used and fresh banks get the same input, so bit-for-bit equality shows that reset
            // restored the prepared state.
            auto usedLeft = input, usedRight = input, freshLeft = input, freshRight = input;
            runStereo (used, slot, usedLeft, usedRight, 512);
            runStereo (fresh, slot, freshLeft, freshRight, 512);
            ASSERT_EQ (usedLeft, freshLeft) << "slot " << slot;
            ASSERT_EQ (usedRight, freshRight) << "slot " << slot;
        }
    }
}

TEST (ModelBankPrepare, ImpossibleRatesRunTheModelsDirectly)
{
    for (double sampleRate : { 0.0, -44100.0, std::numeric_limits<double>::infinity(), std::nan (""), 1.0e-3 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank bank;
        bank.prepare (makeSpec (sampleRate, 512, 1));

        EXPECT_FALSE (bank.isResampling());
        EXPECT_EQ (bank.getModelBlockSize(), 512);
        EXPECT_EQ (bank.getNumModels (ModelSlot::bufferedBypass), 1);
        EXPECT_EQ (bank.latencySamples (ModelSlot::bufferedBypass), 21.4);
    }

    ModelBank zeroBlock;
    zeroBlock.prepare (makeSpec (44100.0, 0, 1));
    // A zero block size is treated as at least one sample: ceil (48000 / 44100) = 2, plus 8 is 10.
    EXPECT_EQ (zeroBlock.getModelBlockSize(), 10); // sized for one sample at least
    EXPECT_EQ (runMono (zeroBlock, ModelSlot::dryOut, makeNoise (100, 3), 100).size(), 100u);
}

// ---------------------------------------------------------------------------------------------
// Loading slots

TEST (ModelBankLoad, NamesThatAreNotEmbeddedLeaveTheSlotEmpty)
{
    ModelBank bank;
    bank.prepare (makeSpec (48000.0));
    ASSERT_EQ (bank.getNumModels (ModelSlot::bufferedBypass), 1);

    EXPECT_FALSE (bank.loadSlot (ModelSlot::bufferedBypass, "Primary"));
    // A failed load empties the slot rather than keeping the model it held.
    EXPECT_EQ (bank.getNumModels (ModelSlot::bufferedBypass), 0);
    EXPECT_FALSE (bank.loadSlot (ModelSlot::bufferedBypass, nullptr));
    EXPECT_FALSE (bank.loadSlot (7, "DryOut"));
    EXPECT_FALSE (bank.loadSlot (-1, "DryOut"));

    // Any embedded name can go into any slot; with one prepared channel, the slot gets one model.
    EXPECT_TRUE (bank.loadSlot (ModelSlot::primary, "DryOut"));
    EXPECT_EQ (bank.getNumModels (ModelSlot::primary), 1);
}

TEST (ModelBankLoad, BadDescriptionsLeaveTheSlotEmptyAndItsConvertersAsTheyWere)
{
    const auto* good = vevodovaru::findEmbeddedModel ("DryOut");
    auto description = nlohmann::json::parse (good->description);

    auto withMember = [&] (const char* key, nlohmann::json value) {
        auto copy = description;
        copy[key] = std::move (value);
        return copy.dump();
    };

    auto noMetadata = description;
    noMetadata.erase ("metadata");

    const std::string texts[] = {
        "{\"version\":",                                  // not JSON
        "[1,2,3]",                                        // not an object
        withMember ("version", 5),                        // version not text
        withMember ("architecture", nullptr),             // architecture not text
        withMember ("architecture", "LSTM"),              // not a model this runtime builds
        withMember ("version", "0.1.0"),                  // unsupported file version
        withMember ("config", "WaveNet"),                 // config not an object
        withMember ("metadata", { { "input_level_dbu", "loud" } }), // level of the wrong type
    };

    struct Case
    {
        std::string label;
        EmbeddedModel record;
    };

    std::vector<Case> cases;
    for (const auto& text : texts)
        cases.push_back ({ text.substr (0, 60), { "Bad", text.c_str(), good->weights, good->weightCount } });
    // One weight short of the 12146 the description needs.
    cases.push_back ({ "too few weights", { "Bad", good->description, good->weights, 12145 } });
    cases.push_back ({ "no description", { "Bad", nullptr, good->weights, good->weightCount } });
    cases.push_back ({ "no weights", { "Bad", good->description, nullptr, 12146 } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ModelBank bank;
        bank.prepare (makeSpec (44100.0, 512, 2));
        // Read before the load, so it can be checked that a failed load leaves latency and
        // converters alone.
        const double latency = bank.latencySamples (ModelSlot::dryOut);

        EXPECT_FALSE (bank.loadSlot (ModelSlot::dryOut, c.record));
        EXPECT_EQ (bank.getNumModels (ModelSlot::dryOut), 0);
        EXPECT_FALSE (bank.inputLevelDbu (ModelSlot::dryOut).has_value());
        EXPECT_EQ (bank.getConverters (ModelSlot::dryOut)->size(), 2u);
        EXPECT_EQ (bank.latencySamples (ModelSlot::dryOut), latency);

        const auto input = makeNoise (700, 11);
        // Even at 44.1 kHz with converters in place, an emptied slot returns its input unchanged.
        EXPECT_EQ (runMono (bank, ModelSlot::dryOut, input, 512), input);
    }

    // Metadata is optional: a description without it builds, with no levels.
    const auto text = noMetadata.dump();
    ModelBank bank;
    bank.prepare (makeSpec (48000.0));
    EXPECT_TRUE (bank.loadSlot (ModelSlot::dryOut, EmbeddedModel { "NoLevels", text.c_str(), good->weights, good->weightCount }));
    EXPECT_EQ (bank.getNumModels (ModelSlot::dryOut), 1);
    EXPECT_FALSE (bank.inputLevelDbu (ModelSlot::dryOut).has_value());
    EXPECT_FALSE (bank.outputLevelDbu (ModelSlot::dryOut).has_value());
}

// ---------------------------------------------------------------------------------------------
// Running audio

TEST (ModelBankRun, EmptySlotPassesAudioUnchangedAndHasNoLevels)
{
    ModelBank bank;
    bank.prepare (makeSpec (48000.0, 512, 2));

    EXPECT_EQ (bank.getNumModels (ModelSlot::primary), 0);
    EXPECT_FALSE (bank.inputLevelDbu (ModelSlot::primary).has_value());
    EXPECT_FALSE (bank.outputLevelDbu (ModelSlot::primary).has_value());
    EXPECT_EQ (bank.latencySamples (ModelSlot::primary), 21.4);

    // The empty primary slot and the out-of-range slots -1 and 3 all pass audio unchanged.
    for (int slot : { (int) ModelSlot::primary, -1, 3 })
    {
        const auto input = makeNoise (512, 5);
        EXPECT_EQ (runMono (bank, slot, input, 512), input) << slot;
        EXPECT_FALSE (bank.inputLevelDbu (slot).has_value());
    }

    // An unprepared bank has no models either.
    ModelBank unprepared;
    const auto input = makeNoise (300, 6);
    EXPECT_EQ (runMono (unprepared, ModelSlot::bufferedBypass, input, 300), input);
}

TEST (ModelBankRun, ChannelsBeyondTheModelsPassUnchanged)
{
    for (double sampleRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank bank;
        bank.prepare (makeSpec (sampleRate, 512, 1));

        auto left = makeNoise (512, 1);
        auto right = makeNoise (512, 2);
        const auto rightBefore = right;
        const auto leftBefore = left;

        float* channels[] = { left.data(), right.data() };
        // A two-channel block on a bank prepared for one channel, so the right channel has no
        // model.
        juce::dsp::AudioBlock<float> block (channels, 2, 512);
        bank.run (ModelSlot::bufferedBypass, block);

        EXPECT_EQ (right, rightBefore);
        // The left channel changing proves that the model did run.
        EXPECT_NE (left, leftBefore);
    }
}

TEST (ModelBankRun, TheFifoHoldsThreeSamplesOfSilenceAfterPrepare)
{
    for (double sampleRate : { 44100.0, 96000.0, 48000.6 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank bank;
        bank.prepare (makeSpec (sampleRate));

        const auto output = runMono (bank, ModelSlot::bufferedBypass, std::vector<float> (512, 0.5f), 512);
        EXPECT_EQ (output[0], 0.0f);
        EXPECT_EQ (output[1], 0.0f);
        EXPECT_EQ (output[2], 0.0f);
        // A constant 0.5 input; the first three outputs are the FIFO's silence.
        EXPECT_NE (output[3], 0.0f); // the model's output at rest (its biases) follows at once
    }
}

TEST (ModelBankRun, OversizedBlocksGoThroughInPiecesOfThePreparedSize)
{
    for (double sampleRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank whole, pieces;
        whole.prepare (makeSpec (sampleRate, 512, 1));
        pieces.prepare (makeSpec (sampleRate, 512, 1));

        const auto input = makeNoise (1300, 9);
        const auto expected = runMono (pieces, ModelSlot::dryOut, input, 512); // 512, 512, 276
        // One 1300-sample call must match three calls of at most 512 samples, so the bank splits
        // oversized blocks on its own.
        EXPECT_EQ (runMono (whole, ModelSlot::dryOut, input, 1300), expected);
    }
}

TEST (ModelBankRun, RunAllocatesNothing)
{
    for (double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        ModelBank bank;
        bank.prepare (makeSpec (sampleRate, 512, 2));

        auto left = makeNoise (1300, 1);
        auto right = makeNoise (1300, 2);
        float* channels[] = { left.data(), right.data() };

        vevodovaru::test::AllocationCounter allocations;
        // The lengths include one above the prepared 512, and the slots include the empty primary
        // slot. The counter spans every call.
        for (size_t length : { 512u, 64u, 1u, 1300u })
            for (int slot : { (int) ModelSlot::primary, (int) ModelSlot::bufferedBypass, (int) ModelSlot::dryOut })
            {
                juce::dsp::AudioBlock<float> block (channels, 2, length);
                bank.run (slot, block);
            }
        EXPECT_EQ (allocations.count(), 0u);
    }
}

TEST (ModelBankRun, AnImpulseComesOutWhereTheLatencySays)
{
    // The pass-through model has no latency of its own, so the impulse must appear after the
    // converters and the FIFO: the bank's latency less the model's share.
    for (double sampleRate : { 44100.0, 48000.0, 96000.0, 88200.0, 22050.0 })
    {
        for (int blockLength : { 512, 64 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, blocks of " << blockLength);
            ModelBank bank;
            bank.prepare (makeSpec (sampleRate, blockLength, 1));
            ASSERT_TRUE (bank.loadSlot (ModelSlot::bufferedBypass, passThroughModel()));

            std::vector<float> input (4096, 0.0f);
            input[100] = 1.0f;
            const auto output = runMono (bank, ModelSlot::bufferedBypass, input, (size_t) blockLength);

            // For example, at 96 kHz this is 237.8 − 21.4 × 2 = 195, so the impulse placed at 100
            // should peak within a sample of 295. At 48 kHz it is zero.
            const double chainDelay = bank.latencySamples (ModelSlot::bufferedBypass)
                                      - ModelBank::modelLatencyAt48k[ModelSlot::bufferedBypass] * sampleRate / 48000.0;
            const auto [at, height] = peakOf (output);
            EXPECT_NEAR ((double) at, 100.0 + chainDelay, 1.0);
            EXPECT_GT (height, 0.45f); // band-limited: about 2 x 22920 / 96000 at 96 kHz

            // The same delay to a fraction of a sample, read from a slow sine's phase.
            std::vector<float> sine (8192);
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = (float) (0.5 * std::sin (2.0 * pi * 300.0 * (double) i / sampleRate));
            const auto delayed = runMono (bank, ModelSlot::bufferedBypass, sine, (size_t) blockLength);

            double worst = 0.0;
            // Starts at 4096 to skip the start of the sine and the impulse's tail, since the bank
            // is not reset between the two runs.
            for (size_t i = 4096; i < delayed.size(); ++i)
            {
                // The two sine.size() terms cancel, leaving the input sine evaluated at i −
                // chainDelay, a fractional delay.
                const double expected = 0.5 * std::sin (2.0 * pi * 300.0 * ((double) (i + sine.size()) - chainDelay) / sampleRate
                                                        - 2.0 * pi * 300.0 * (double) sine.size() / sampleRate);
                worst = std::max (worst, std::abs (expected - (double) delayed[i]));
            }
            EXPECT_LT (worst, 1e-4);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Completing the model description

TEST (ModelBankPatchConfig, AddsWhatTheReaderTakesAndLeavesTheRest)
{
    // The entry each LeakyReLU text is expanded to, once per dilation.
    const std::string leaky = R"({"type":"LeakyReLU","negative_slope":0.01})";

    struct Case
    {
        const char* label;
        std::string before, after;
    };

    // A layer array with channels and dilations gets one activation per dilation, a bottleneck
    // equal to channels and an active layer1x1 with one group. Fields already present stay as
    // given, only LeakyReLU text is expanded, and anything that is not such an object is left
    // untouched.
    const Case cases[] = {
        { "bare layer array",
          R"({"layers":[{"channels":8,"dilations":[1,3],"activation":"LeakyReLU"}],"head":null})",
          R"({"layers":[{"channels":8,"dilations":[1,3],"activation":[)" + leaky + "," + leaky
              + R"(],"bottleneck":8,"layer1x1":{"active":true,"groups":1}}],"head":null})" },
        { "complete layer array",
          R"({"layers":[{"channels":8,"dilations":[1],"bottleneck":4,"layer1x1":{"active":false,"groups":2},"activation":[{"type":"Tanh"}]}]})",
          R"({"layers":[{"channels":8,"dilations":[1],"bottleneck":4,"layer1x1":{"active":false,"groups":2},"activation":[{"type":"Tanh"}]}]})" },
        { "other activation stays text",
          R"({"layers":[{"channels":2,"dilations":[1],"activation":"ReLU"}]})",
          R"({"layers":[{"channels":2,"dilations":[1],"activation":"ReLU","bottleneck":2,"layer1x1":{"active":true,"groups":1}}]})" },
        { "no activation",
          R"({"layers":[{"channels":2,"dilations":[1]}]})",
          R"({"layers":[{"channels":2,"dilations":[1],"bottleneck":2,"layer1x1":{"active":true,"groups":1}}]})" },
        { "elements without channels or dilations, or not objects",
          R"({"layers":[{"channels":2,"activation":"LeakyReLU"},{"dilations":[1]},7,null,[1]]})",
          R"({"layers":[{"channels":2,"activation":"LeakyReLU"},{"dilations":[1]},7,null,[1]]})" },
        { "second layer array patched too",
          R"({"layers":[{"dilations":[1]},{"channels":3,"dilations":[1,2,3],"activation":"LeakyReLU"}]})",
          R"({"layers":[{"dilations":[1]},{"channels":3,"dilations":[1,2,3],"activation":[)" + leaky + "," + leaky + ","
              + leaky + R"(],"bottleneck":3,"layer1x1":{"active":true,"groups":1}}]})" },
        { "layers not an array", R"({"layers":{"channels":8,"dilations":[1]}})", R"({"layers":{"channels":8,"dilations":[1]}})" },
        { "no layers", R"({"head":null})", R"({"head":null})" },
        { "config is an array", R"([{"channels":8,"dilations":[1]}])", R"([{"channels":8,"dilations":[1]}])" },
        { "config is null", "null", "null" },
        { "config is text", R"("WaveNet")", R"("WaveNet")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto config = nlohmann::json::parse (c.before);
        ModelBank::patchModelConfig (config);
        // nlohmann::json objects compare without regard to key order, so only content is checked.
        EXPECT_EQ (config, nlohmann::json::parse (c.after)) << config.dump();
    }
}

TEST (ModelBankPatchConfig, EmbeddedConfigGetsTwentyThreeActivations)
{
    auto description = nlohmann::json::parse (vevodovaru::findEmbeddedModel ("BufferedBypass")->description);
    auto& config = description["config"];
    ModelBank::patchModelConfig (config);

    const auto& layerArray = config["layers"][0];
    EXPECT_EQ (layerArray["bottleneck"], 8);
    // One activation per dilation, as the cases above show.
    ASSERT_EQ (layerArray["activation"].size(), 23u);
    for (const auto& entry : layerArray["activation"])
        EXPECT_EQ (entry, nlohmann::json::parse (R"({"type":"LeakyReLU","negative_slope":0.01})"));

    // Patching again changes nothing.
    const auto once = config;
    // The activation is already an array, so a second patch finds nothing to add.
    ModelBank::patchModelConfig (config);
    EXPECT_EQ (config, once);
}

/*
 * Tests nam::get_dsp on descriptions from NamTestModels. The embedded WaveNet shape must load in
 * both its stored and patched forms, a list of tolerated variants must load, and each single edit
 * in a long refusal list must make loading throw. Metadata levels must come back as float-rounded
 * doubles, and get_sample_rate_from_nam_file must read only a top-level number. Every case starts
 * from a fresh valid description with the same seeded weights, so a failure traces back to the one
 * edit applied.
 */
#include "nam/get_dsp.h"
#include "nam/wavenet.h"
#include "tests/nam/NamTestModels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace namtest;

namespace
{
    using Edit = std::function<void (nam::dspData&)>;

    // The first and only layer array of the config. The non-const operator[] creates members that
    // are missing, so edits can add keys as well as change them.
    nlohmann::json& layerArray (nam::dspData& d) { return d.config["layers"][0]; }

    // Seed 1 and embeddedWeightCount fix the weights, so every test sees the same model. The
    // patched form is the default.
    nam::dspData validDescription (bool patched = true)
    {
        return embeddedDescription (patched, randomWeights (embeddedWeightCount, 1));
    }
} // namespace

TEST (NamGetDsp, BuildsTheEmbeddedShapeInStoredAndPatchedForm)
{
    for (bool patched : { false, true })
    {
        SCOPED_TRACE (patched ? "patched" : "as stored");
        auto data = validDescription (patched);
        // embeddedDescription leaves expected_sample_rate at -1, so it is set here for the check
        // below that the model reports 48000.
        data.expected_sample_rate = 48000.0;
        auto model = nam::get_dsp (data);

        // The dynamic_cast yields null unless get_dsp built a WaveNet, so this confirms the
        // architecture that was chosen and not just that loading succeeded.
        ASSERT_NE (dynamic_cast<nam::wavenet::WaveNet*> (model.get()), nullptr);
        EXPECT_EQ (model->NumInputChannels(), 1);
        EXPECT_EQ (model->NumOutputChannels(), 1);
        EXPECT_EQ (model->GetExpectedSampleRate(), 48000.0);
        EXPECT_EQ (model->PrewarmSamples(), embeddedPrewarmSamples);
    }
}

TEST (NamGetDsp, AcceptsTheVariantsTheLibraryReads)
{
    struct Case
    {
        const char* name;
        Edit edit;
    };
    // Each edit is applied to a fresh patched description and must still load. Edits that change
    // how many weights a layer reads also trim d.weights, because the refusal cases show a count
    // that is off by even one is rejected.
    const std::vector<Case> cases {
        { "version 0.5.0", [] (auto& d) { d.version = "0.5.0"; } },
        { "version 0.6.12", [] (auto& d) { d.version = "0.6.12"; } },
        { "version 0.7.0", [] (auto& d) { d.version = "0.7.0"; } },
        { "null metadata", [] (auto& d) { d.metadata = nullptr; } },
        { "metadata without levels", [] (auto& d) { d.metadata = { { "date", "x" } }; } },
        { "null levels", [] (auto& d) { d.metadata["input_level_dbu"] = nullptr; d.metadata["output_level_dbu"] = nullptr; } },
        { "integer level", [] (auto& d) { d.metadata["input_level_dbu"] = 5; } },
        { "activation as one object", [] (auto& d) { layerArray (d)["activation"] = { { "type", "LeakyReLU" } }; } },
        { "no bottleneck or layer1x1", [] (auto& d) { layerArray (d).erase ("bottleneck"); layerArray (d).erase ("layer1x1"); } },
        { "single kernel_size", [] (auto& d) {
             // One kernel_size of 6 replaces the list, so the two layers with kernel 15 shrink to
             // 6.
             auto& l = layerArray (d);
             l.erase ("kernel_sizes");
             l["kernel_size"] = 6;
             // Removes 2 × 576 weights, one share for each of the two shrunken layers. Note that
             // 576 = 8 × 8 × (15 − 6) with the config's 8 channels.
             d.weights.resize (d.weights.size() - 2 * (1048 - 472));
         } },
        { "older 1x1 head (head_size, head_bias)", [] (auto& d) {
             auto& l = layerArray (d);
             l.erase ("head");
             l["head_size"] = 1;
             l["head_bias"] = true;
             // Trims 8 × 15 = 120 weights so that the count the older head form reads still
             // matches exactly.
             d.weights.resize (d.weights.size() - 8 * 15);
         } },
        { "head without bias", [] (auto& d) {
             layerArray (d)["head"]["bias"] = false;
             // With one output channel and no bias, the weight count shrinks by one.
             d.weights.pop_back();
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto data = validDescription();
        c.edit (data);
        EXPECT_NO_THROW (nam::get_dsp (data));
    }
}

TEST (NamGetDsp, RefusesWhatItCannotRunExactly)
{
    struct Case
    {
        const char* name;
        Edit edit;
    };
    // Each edit must make get_dsp throw. With the accepted list, the version cases require three
    // dot-separated integers from 0.5.0 to 0.7.0, with no text or spaces around them.
    const std::vector<Case> cases {
        // weights
        { "one weight short", [] (auto& d) { d.weights.pop_back(); } },
        { "one weight extra", [] (auto& d) { d.weights.push_back (0.0f); } },
        { "no weights", [] (auto& d) { d.weights.clear(); } },
        // version
        { "version 0.4.9", [] (auto& d) { d.version = "0.4.9"; } },
        { "version 0.7.1", [] (auto& d) { d.version = "0.7.1"; } },
        { "version 1.0.0", [] (auto& d) { d.version = "1.0.0"; } },
        { "version 0.5", [] (auto& d) { d.version = "0.5"; } },
        { "version 0.5.4.1", [] (auto& d) { d.version = "0.5.4.1"; } },
        { "version 0.5.x", [] (auto& d) { d.version = "0.5.x"; } },
        { "version 0.5.4-beta", [] (auto& d) { d.version = "0.5.4-beta"; } },
        { "version with space", [] (auto& d) { d.version = " 0.5.4"; } },
        { "empty version", [] (auto& d) { d.version = ""; } },
        { "huge version", [] (auto& d) { d.version = "0.99999999999999999999.0"; } },
        // architecture and top level
        { "LSTM", [] (auto& d) { d.architecture = "LSTM"; } },
        { "lower-case wavenet", [] (auto& d) { d.architecture = "wavenet"; } },
        { "config not an object", [] (auto& d) { d.config = nlohmann::json::array(); } },
        { "top-level head", [] (auto& d) { d.config["head"] = { { "out_channels", 1 } }; } },
        { "no head_scale", [] (auto& d) { d.config.erase ("head_scale"); } },
        { "head_scale text", [] (auto& d) { d.config["head_scale"] = "0.01"; } },
        { "two layer arrays", [] (auto& d) { d.config["layers"].push_back (d.config["layers"][0]); } },
        { "no layer arrays", [] (auto& d) { d.config["layers"] = nlohmann::json::array(); } },
        { "layers not an array", [] (auto& d) { d.config["layers"] = d.config["layers"][0]; } },
        // layer array
        { "gated", [] (auto& d) { layerArray (d)["gated"] = true; } },
        { "gated as text", [] (auto& d) { layerArray (d)["gated"] = "false"; } },
        { "no gated", [] (auto& d) { layerArray (d).erase ("gated"); } },
        { "Tanh activation", [] (auto& d) { layerArray (d)["activation"] = "Tanh"; } },
        { "ReLU in the array", [] (auto& d) { layerArray (d)["activation"][5] = { { "type", "ReLU" } }; } },
        { "activation array too short", [] (auto& d) { layerArray (d)["activation"].erase (0); } },
        { "negative_slope text", [] (auto& d) { layerArray (d)["activation"][0]["negative_slope"] = "0.01"; } },
        { "activation number", [] (auto& d) { layerArray (d)["activation"] = 3; } },
        { "16 channels", [] (auto& d) { layerArray (d)["channels"] = 16; } },
        { "4 channels", [] (auto& d) { layerArray (d)["channels"] = 4; } },
        { "channels 8.0", [] (auto& d) { layerArray (d)["channels"] = 8.0; } },
        { "bottleneck 4", [] (auto& d) { layerArray (d)["bottleneck"] = 4; } },
        { "input_size 2", [] (auto& d) { layerArray (d)["input_size"] = 2; } },
        { "condition_size 2", [] (auto& d) { layerArray (d)["condition_size"] = 2; } },
        { "no input_size", [] (auto& d) { layerArray (d).erase ("input_size"); } },
        { "layer1x1 inactive", [] (auto& d) { layerArray (d)["layer1x1"]["active"] = false; } },
        { "layer1x1 grouped", [] (auto& d) { layerArray (d)["layer1x1"]["groups"] = 2; } },
        { "head with 2 outputs", [] (auto& d) { layerArray (d)["head"]["out_channels"] = 2; } },
        { "head kernel 0", [] (auto& d) { layerArray (d)["head"]["kernel_size"] = 0; } },
        { "head without bias flag", [] (auto& d) { layerArray (d)["head"].erase ("bias"); } },
        { "no head", [] (auto& d) { layerArray (d).erase ("head"); } },
        { "kernel_sizes and dilations of different lengths", [] (auto& d) { layerArray (d)["kernel_sizes"].erase (0); } },
        { "dilation 0", [] (auto& d) { layerArray (d)["dilations"][3] = 0; } },
        { "negative kernel size", [] (auto& d) { layerArray (d)["kernel_sizes"][0] = -6; } },
        { "fractional kernel size", [] (auto& d) { layerArray (d)["kernel_sizes"][0] = 6.5; } },
        { "huge dilation", [] (auto& d) { layerArray (d)["dilations"][0] = 1 << 30; } },
        { "empty dilations", [] (auto& d) { layerArray (d)["dilations"] = nlohmann::json::array(); layerArray (d)["kernel_sizes"] = nlohmann::json::array(); } },
        // metadata
        { "input level as text", [] (auto& d) { d.metadata["input_level_dbu"] = "5.0"; } },
        { "output level as bool", [] (auto& d) { d.metadata["output_level_dbu"] = true; } },
        { "loudness as array", [] (auto& d) { d.metadata["loudness"] = nlohmann::json::array(); } },
        { "metadata a number", [] (auto& d) { d.metadata = 3; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto data = validDescription();
        c.edit (data);
        // Any type derived from std::exception passes, so these cases check that loading is
        // refused, not which error is raised.
        EXPECT_THROW (nam::get_dsp (data), std::exception);
    }
}

TEST (NamGetDsp, LevelsAreReadAsFloats)
{
    auto data = validDescription();
    auto model = nam::get_dsp (data);
    EXPECT_TRUE (model->HasInputLevel());
    EXPECT_EQ (model->GetInputLevel(), 5.0);
    EXPECT_TRUE (model->HasOutputLevel());
    // 4.4 stored as float and widened back is 4.4000000953674316, so an exact comparison proves
    // the level went through float.
    EXPECT_EQ (model->GetOutputLevel(), 4.4000000953674316);
    EXPECT_EQ (model->GetOutputLevel(), (double) 4.4f);
    EXPECT_TRUE (model->HasLoudness());
    EXPECT_EQ (model->GetLoudness(), (double) -30.016315460205078f);

    // Replacing the whole metadata object leaves no input level or loudness, so those must read as
    // absent, not as stale values.
    data.metadata = { { "output_level_dbu", 4.3 } };
    auto partial = nam::get_dsp (data);
    EXPECT_FALSE (partial->HasInputLevel());
    // 4.3f widened to double is 4.300000190734863.
    EXPECT_EQ (partial->GetOutputLevel(), 4.300000190734863);
    EXPECT_FALSE (partial->HasLoudness());
}

TEST (NamSampleRate, ReadsOnlyTheTopLevelMember)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Only a top-level numeric "sample_rate" counts. A missing or null member, one nested under
    // metadata, or a JSON value that is not an object all give -1.
    const std::vector<Case> cases {
        { R"({"version":"0.5.4"})", -1.0 },
        { R"({"sample_rate":48000})", 48000.0 },
        { R"({"sample_rate":44100.5})", 44100.5 },
        { R"({"sample_rate":null})", -1.0 },
        { R"({"metadata":{"sample_rate":48000}})", -1.0 },
        { R"([1,2])", -1.0 },
        { R"(null)", -1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nam::get_sample_rate_from_nam_file (nlohmann::json::parse (c.text)), c.expected) << c.text;

    // A sample rate given as text is refused with an exception rather than read as -1.
    EXPECT_THROW (nam::get_sample_rate_from_nam_file (nlohmann::json::parse (R"({"sample_rate":"48000"})")), std::exception);
}

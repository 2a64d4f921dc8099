// Loads the built Orn-Vesk.vst3 the way a host does, through the framework's VST3 hosting, and
// checks what a host sees of it.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
    juce::File bundle()
    {
        const char* path = std::getenv ("ORNVESK_VST3_BUNDLE");
        return path != nullptr ? juce::File (path) : juce::File();
    }

    class Vst3Hosting : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bundle().isDirectory()) << "set ORNVESK_VST3_BUNDLE to the built Orn-Vesk.vst3";
            format.findAllTypesForFile (types, bundle().getFullPathName());
            ASSERT_EQ (types.size(), 1);
        }

        std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
    };

    void processSine (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& out, int blocks, int blockSize)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);
        out.setSize (2, blocks * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.3f * static_cast<float> (std::sin (0.05 * (b * blockSize + i))));
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
        }
    }
}

TEST_F (Vst3Hosting, DescriptionIdentity)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Orn-Vesk");
    EXPECT_EQ (d.manufacturerName, "Tamselworks");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Modulation")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (Vst3Hosting, ParametersBusesAndLatency)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Orn-Vesk");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // The five parameters come first, in order; the VST3 wrapper may add its own bypass after them.
    const char* names[] = { "Rate", "Depth", "Footswitch", "Calibration Source", "Calibration Level" };
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 5);
    EXPECT_LE (params.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]);
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "1.00");
    EXPECT_EQ (params[2]->getCurrentValueAsText(), "EFFECT");

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 21);

    juce::AudioBuffer<float> out;
    processSine (*plugin, out, 8, 512);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
            peak = std::max (peak, std::abs (out.getSample (ch, i)));
        }
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (peak, 2.0f);
    plugin->releaseResources();
}

TEST_F (Vst3Hosting, StateRoundTrip)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    auto& params = first->getParameters();
    params[0]->setValueNotifyingHost (0.6f); // rate 1.27 Hz
    params[1]->setValueNotifyingHost (0.25f);
    params[3]->setValueNotifyingHost (1.0f); // DI
    params[4]->setValueNotifyingHost (0.55f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The plug-in snaps values to their steps (rate 0.6 becomes 1.27 Hz), so compare texts.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << i;
    EXPECT_EQ (second->getParameters()[0]->getCurrentValueAsText(), "1.27");

    // Same state, same sound.
    first->prepareToPlay (48000.0, 256);
    second->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> a, b;
    processSine (*first, a, 6, 256);
    processSine (*second, b, 6, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

namespace
{
    // Runs blocks of a signal (a function of channel and sample number) through a hosted plug-in
    // and returns all it put out.
    juce::AudioBuffer<float> runBlocks (juce::AudioPluginInstance& plugin, int blocks, int blockSize,
                                        const std::function<float (int, int)>& signal, int firstSample = 0)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize), out (2, blocks * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, signal (ch, firstSample + b * blockSize + i));
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);
        }
        return out;
    }

    float loudSignal (int ch, int n) { return 0.9f * static_cast<float> (std::sin (0.031 * n + ch)); }

    // Silence for about 170 ms at 48 kHz, then a quiet tone.
    float silenceThenTone (int ch, int n) { return n < 8192 ? 0.0f : 0.2f * static_cast<float> (std::sin (0.07 * n + ch)); }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;
        return true;
    }

    // A host that stops processing (transport stop, before a jump or a loop restart) calls
    // IAudioProcessor::setProcessing (false), which reaches the plug-in's reset without a new
    // activation; the framework's own hosting only ever does it together with one.
    void stopAndRestartProcessing (juce::AudioPluginInstance& plugin)
    {
        struct ComponentFinder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        ComponentFinder finder;
        plugin.getExtensions (finder);
        auto* component = finder.component;
        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)),
                   Steinberg::kResultOk);
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->setProcessing (false), Steinberg::kResultOk);
        EXPECT_EQ (processor->setProcessing (true), Steinberg::kResultOk);
        processor->release();
    }
}

// After loud input and a host reset, the plug-in sounds exactly like a freshly prepared
// instance: nothing of the old signal is left, through either way a host resets.
TEST_F (Vst3Hosting, ResetLeavesNothingOfTheOldSignal)
{
    for (bool frameworkReset : { true, false })
        for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << (frameworkReset ? "reset()" : "setProcessing") << ", " << sampleRate << " Hz");
            auto used = create (sampleRate, 512);
            auto fresh = create (sampleRate, 512);
            ASSERT_TRUE (used != nullptr && fresh != nullptr);
            used->prepareToPlay (sampleRate, 512);
            fresh->prepareToPlay (sampleRate, 512);

            runBlocks (*used, 6, 512, loudSignal);

            if (frameworkReset)
                used->reset();
            else
                stopAndRestartProcessing (*used);

            EXPECT_TRUE (sameBits (runBlocks (*used, 18, 512, silenceThenTone), runBlocks (*fresh, 18, 512, silenceThenTone)));
            used->releaseResources();
            fresh->releaseResources();
        }
}

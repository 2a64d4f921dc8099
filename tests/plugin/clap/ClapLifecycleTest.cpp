/*
 * Tests a CLAP plug-in's life cycle through the test module, host and plug-in wrappers: activation
 * at several rates and block sizes, the audio port and port-configuration reports, latency and
 * tail, refusal of bad activation arguments, and teardown in several orders. Each test loads its
 * own module and asserts that it loaded before making a host and an instance on it. Audio is
 * processed only after activate and startProcessing, and the port configuration is switched only
 * while the plug-in is deactivated.
 */
#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

using namespace vevodovaru::test;

namespace
{
    // One parameter of the activation suite: the sample rate and maximum block size passed to
    // activate.
    struct Activation
    {
        double sampleRate;
        uint32_t blockSize;
    };

    // Lets GoogleTest print a parameter in failure messages as, for example, "48000 Hz, 512
    // frames" instead of raw bytes.
    void PrintTo (const Activation& activation, std::ostream* os)
    {
        *os << activation.sampleRate << " Hz, " << activation.blockSize << " frames";
    }

    class ClapActivation : public ::testing::TestWithParam<Activation> {};

    // Sum of squared samples over every channel; zero only when the output is silent.
    double energy (const ClapTestPlugin::Channels& channels)
    {
        double sum = 0.0;

        for (const auto& channel : channels)
            for (auto sample : channel)
                sum += (double) sample * sample;

        return sum;
    }

    // Stops at the first NaN or infinite sample.
    bool allFinite (const ClapTestPlugin::Channels& channels)
    {
        for (const auto& channel : channels)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }
}

TEST_P (ClapActivation, ProcessesAudioAtTheHostRateAndBlockSize)
{
    const auto [sampleRate, blockSize] = GetParam();

    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());

    ASSERT_TRUE (plugin.activate (sampleRate, blockSize));
    ASSERT_TRUE (plugin.startProcessing());

    // Enough blocks to get past the reported latency.
    double outputEnergy = 0.0;
    // Frame position of the block's start; it advances by one block per pass and is passed to
    // makeSine.
    int64_t position = 0;

    for (int block = 0; block < 8; ++block)
    {
        ClapTestPlugin::Channels output;
        // Two input channels of a 220 Hz sine at the activation rate, one block long; each block
        // must ask to continue.
        ASSERT_EQ (plugin.process (makeSine (2, (int) blockSize, sampleRate, 220.0, position), output), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE (allFinite (output)) << "block " << block;
        // The stereo main output must come back with both channels.
        ASSERT_EQ (output.size(), 2u);
        outputEnergy += energy (output);
        position += blockSize;
    }

    EXPECT_GT (outputEnergy, 0.0);
    // The host counts calls made on the wrong thread; none are allowed.
    EXPECT_EQ (host.threadViolations.load(), 0);
}

// Every combination of three rates and three block sizes, nine cases in all.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, ClapActivation,
                          ::testing::Values (Activation { 44100.0, 64 }, Activation { 44100.0, 512 }, Activation { 44100.0, 4096 },
                                             Activation { 48000.0, 64 }, Activation { 48000.0, 512 }, Activation { 48000.0, 4096 },
                                             Activation { 96000.0, 64 }, Activation { 96000.0, 512 }, Activation { 96000.0, 4096 }),
                          [] (const ::testing::TestParamInfo<Activation>& info)
                          {
                              // Names each case from its values, for example Rate44100Block64.
                              return "Rate" + std::to_string ((int) info.param.sampleRate) + "Block" + std::to_string (info.param.blockSize);
                          });

TEST (ClapLifecycle, ReportsOneStereoPortPairForInPlaceProcessing)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    // The plug-in must offer the audio-ports extension.
    ASSERT_NE (plugin.audioPorts, nullptr);

    struct Expected
    {
        bool isInput;
        clap_id id;
        const char* name;
        clap_id pair;
    };

    // The input port has id 32768 and pairs in place with output port 1, and output port 1 pairs
    // back with 32768.
    for (const auto& expected : { Expected { true, 32768, "Input", 1 }, Expected { false, 1, "Output", 32768 } })
    {
        SCOPED_TRACE (expected.name);
        ASSERT_EQ (plugin.audioPorts->count (plugin.get(), expected.isInput), 1u);

        clap_audio_port_info_t info {};
        ASSERT_TRUE (plugin.audioPorts->get (plugin.get(), 0, expected.isInput, &info));
        EXPECT_EQ (info.id, expected.id);
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_EQ (info.flags, (uint32_t) CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ (info.channel_count, 2u);
        ASSERT_NE (info.port_type, nullptr);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ (info.in_place_pair, expected.pair);

        // Only one port per direction exists, so index 1 is refused.
        EXPECT_FALSE (plugin.audioPorts->get (plugin.get(), 1, expected.isInput, &info));
    }
}

TEST (ClapLifecycle, MonoConfigurationGivesMonoPorts)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_NE (plugin.audioPortsConfig, nullptr);

    // Configuration index 0 is stereo and index 1 is mono.
    ASSERT_EQ (plugin.audioPortsConfig->count (plugin.get()), 2u);
    clap_audio_ports_config_t stereo {}, mono {};
    ASSERT_TRUE (plugin.audioPortsConfig->get (plugin.get(), 0, &stereo));
    ASSERT_TRUE (plugin.audioPortsConfig->get (plugin.get(), 1, &mono));
    EXPECT_EQ (stereo.main_output_channel_count, 2u);
    EXPECT_EQ (mono.main_output_channel_count, 1u);
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    EXPECT_TRUE (mono.has_main_input && mono.has_main_output);

    // Only a deactivated plug-in changes its ports.
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    // Selecting a configuration while active is refused; after deactivating, the same selection
    // succeeds.
    EXPECT_FALSE (plugin.audioPortsConfig->select (plugin.get(), mono.id));
    plugin.deactivate();

    ASSERT_TRUE (plugin.audioPortsConfig->select (plugin.get(), mono.id));

    for (bool isInput : { true, false })
    {
        clap_audio_port_info_t info {};
        ASSERT_TRUE (plugin.audioPorts->get (plugin.get(), 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 1u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_MONO);
    }

    ASSERT_TRUE (plugin.activate (48000.0, 512));
    ASSERT_TRUE (plugin.startProcessing());
    double outputEnergy = 0.0;

    for (int block = 0; block < 4; ++block)
    {
        ClapTestPlugin::Channels output;
        // One mono input channel, with the start position advancing by 512 frames per block.
        ASSERT_EQ (plugin.process (makeSine (1, 512, 48000.0, 220.0, block * 512), output), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE (allFinite (output));
        outputEnergy += energy (output);
    }

    EXPECT_GT (outputEnergy, 0.0);
    // An id that no configuration has is refused.
    EXPECT_FALSE (plugin.audioPortsConfig->select (plugin.get(), 12345));
}

TEST (ClapLifecycle, LatencyIsReportedBeforeAndDuringActivation)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_NE (plugin.latency, nullptr);

    // The latency reported before any activation is 21 samples.
    EXPECT_EQ (plugin.latency->get (plugin.get()), 21u);

    // At the models' own rate the latency stays, and the host hears nothing.
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    EXPECT_EQ (plugin.latency->get (plugin.get()), 21u);
    EXPECT_EQ (host.latencyChanges.load(), 0);
    plugin.deactivate();

    // Another rate adds the converters' latency, reported while being activated.
    ASSERT_TRUE (plugin.activate (44100.0, 512));
    // The latency at 44.1 kHz may or may not differ; the checks below only require that a host
    // notification accompanies each actual change.
    const auto atOtherRate = plugin.latency->get (plugin.get());
    EXPECT_EQ (host.latencyChanges.load(), atOtherRate != 21u ? 1 : 0);
    plugin.deactivate();

    ASSERT_TRUE (plugin.activate (48000.0, 512));
    EXPECT_EQ (plugin.latency->get (plugin.get()), 21u);
    // Returning to 48 kHz changes the latency back, so a changed value at 44.1 kHz costs two
    // notifications in all.
    EXPECT_EQ (host.latencyChanges.load(), atOtherRate != 21u ? 2 : 0);

    // Latency changes must come only during activation and must never be turned into restart
    // requests.
    EXPECT_EQ (host.latencyChangesOutsideActivation.load(), 0);
    EXPECT_EQ (host.restartRequests.load(), 0);
    EXPECT_EQ (host.threadViolations.load(), 0);
}

TEST (ClapLifecycle, TailIsZero)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_NE (plugin.tail, nullptr);
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    EXPECT_EQ (plugin.tail->get (plugin.get()), 0u);
}

TEST (ClapLifecycle, ActivationRejectsNonsense)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);

    EXPECT_FALSE (plugin.activate (0.0, 512));
    EXPECT_FALSE (plugin.activate (std::nan (""), 512));
    EXPECT_FALSE (plugin.activate (48000.0, 0));
    // The refusals above left the plug-in able to activate with valid arguments.
    EXPECT_TRUE (plugin.activate (48000.0, 512));
}

// Hosts tear down in different orders: the documented one, several instances in either order, and
// a host that destroys an instance it never deactivated.
TEST (ClapLifecycle, TeardownInTheOrdersHostsUse)
{
    // stopDeactivateDestroy follows the full sequence for each instance, destroyWhileProcessing
    // skips stopping and deactivating, and the last two let the wrappers' destructors run in
    // creation order or in reverse.
    enum class Order { stopDeactivateDestroy, destroyWhileProcessing, firstCreatedFirst, lastCreatedFirst };

    for (auto order : { Order::stopDeactivateDestroy, Order::destroyWhileProcessing, Order::firstCreatedFirst, Order::lastCreatedFirst })
    {
        // Marks failures with the order's number, 0 to 3.
        SCOPED_TRACE ((int) order);
        ClapTestModule module;
        ASSERT_TRUE (module.isLoaded()) << module.getError();

        ClapTestHost hostA, hostB;
        auto a = std::make_unique<ClapTestPlugin> (module, hostA);
        auto b = std::make_unique<ClapTestPlugin> (module, hostB);
        ASSERT_TRUE (a->isValid() && b->isValid());

        // Both instances are active, processing and have run one block before any teardown, so
        // each order starts from the same state.
        for (auto* p : { a.get(), b.get() })
        {
            ASSERT_TRUE (p->activate (48000.0, 256));
            ASSERT_TRUE (p->startProcessing());
            ClapTestPlugin::Channels output;
            p->process (makeSine (2, 256, 48000.0, 330.0), output);
        }

        switch (order)
        {
            case Order::stopDeactivateDestroy:
                a->stopProcessing();
                a->deactivate();
                a->destroy();
                b->stopProcessing();
                b->deactivate();
                b->destroy();
                break;

            case Order::destroyWhileProcessing:
                // Both instances are still processing when they are destroyed.
                a->destroyWithoutDeactivating();
                b->destroyWithoutDeactivating();
                break;

            case Order::firstCreatedFirst:
                a.reset();
                b.reset();
                break;

            case Order::lastCreatedFirst:
                b.reset();
                a.reset();
                break;
        }

        // The module is unloaded only after both instances are gone.
        module.unload();
    }
}

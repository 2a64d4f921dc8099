/*
 * Tests the CLAP state extension. It checks saving and loading between instances through host
 * streams that move data in small pieces, and exchanging state with the processor run directly. It
 * checks that malformed or foreign data is refused or ignored without changing any value, and that
 * saving fails when the host stream fails. valuesOf takes a snapshot of the five parameters in a
 * fixed order, so two snapshots compare with ==. setNonDefaultValues moves every parameter through
 * a flush before a save, so a lost value would show as a default.
 */
#include <gtest/gtest.h>

#include "ClapTestInputStream.h"
#include "ClapTestModule.h"
#include "ClapTestOutputStream.h"
#include "ClapTestPlugin.h"
#include "engine/VevodoVaruProcessor.h"

#include <array>
#include <cstring>
#include <memory>

using namespace vevodovaru::test;

namespace
{
    // This order sets the index of each value in the arrays valuesOf returns.
    const std::array<const char*, 5> parameterIds { "rate", "depth", "footswitch", "calibrationSource", "calibrationLevel" };

    // Reads each value through the plug-in's CLAP id for that text id.
    std::array<double, 5> valuesOf (const ClapTestPlugin& plugin)
    {
        std::array<double, 5> values {};

        for (size_t i = 0; i < parameterIds.size(); ++i)
            values[i] = plugin.value (clapIdFor (parameterIds[i]));

        return values;
    }

    // Copies every byte of the block into a vector, the form loadState takes.
    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        auto* data = static_cast<const uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }

    class ClapState : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (module.isLoaded()) << module.getError();
        }

        // Moves every parameter away from its default through the host's flush.
        static void setNonDefaultValues (ClapTestPlugin& plugin)
        {
            // All events are at frame 0. flush applies them outside processing, with no output
            // event list.
            ClapInputEventList in;
            in.addParamValue (0, clapIdFor ("rate"), 0.6);
            in.addParamValue (0, clapIdFor ("depth"), 0.8);
            in.addParamValue (0, clapIdFor ("footswitch"), 1.0);
            in.addParamValue (0, clapIdFor ("calibrationSource"), 1.0);
            in.addParamValue (0, clapIdFor ("calibrationLevel"), 0.7);
            plugin.flush (&in, nullptr);
        }

        ClapTestModule module;
    };
}

TEST_F (ClapState, SavedStateRestoresValuesAndSoundInAnotherInstance)
{
    ClapTestHost hostA, hostB;
    ClapTestPlugin a (module, hostA), b (module, hostB);
    ASSERT_TRUE (a.isValid() && b.isValid());

    setNonDefaultValues (a);

    // Hosts may take and give the state in small pieces.
    ClapTestOutputStream saved (7);
    // The output stream's argument, 7, keeps each write small, so saved.calls above 1 shows the
    // state was written in several pieces.
    ASSERT_TRUE (a.state->save (a.get(), saved.get()));
    EXPECT_GT (saved.calls, 1);

    // A snapshot is taken because the instance may already have called its host during
    // construction; only calls made by the load count.
    const int callsBefore = hostB.actionCalls();
    // The pieces here are 5 bytes against 7 on the save, so read boundaries fall in different
    // places from write boundaries.
    ClapTestInputStream toLoad (saved.data, 5);
    ASSERT_TRUE (b.state->load (b.get(), toLoad.get()));
    EXPECT_GT (toLoad.calls, 1);

    // The host started the load and reads the values itself: no rescan (which some hosts take
    // for an edit of the project), no flush request, no callback of any kind, and no burst of
    // automation afterwards. The values still read back.
    EXPECT_EQ (hostB.actionCalls(), callsBefore);
    EXPECT_EQ (hostB.rescans.load(), 0);
    // Compares all five values at once, in the order of parameterIds.
    EXPECT_EQ (valuesOf (b), valuesOf (a));
    ClapOutputEventList echoed;
    // A flush with no input events must produce no output events, so the load left no pending
    // changes to report.
    b.flush (nullptr, &echoed);
    EXPECT_TRUE (echoed.records.empty());

    // Both instances are activated at the same rate and block size, so equal values must give
    // equal samples.
    ASSERT_TRUE (a.activate (48000.0, 512) && a.startProcessing());
    ASSERT_TRUE (b.activate (48000.0, 512) && b.startProcessing());

    for (int block = 0; block < 4; ++block)
    {
        // The offset of block * 512 keeps the sine continuous across blocks.
        const auto input = makeSine (2, 512, 48000.0, 440.0, block * 512);
        ClapTestPlugin::Channels outA, outB;
        a.process (input, outA);
        b.process (input, outB);
        ASSERT_EQ (outA, outB) << "block " << block;
    }
}

TEST_F (ClapState, StateMovesBetweenTheVst3ProcessorAndTheClapBuild)
{
    // The device name is not a parameter, so carrying it checks the part of the state that
    // valuesOf cannot see.
    const juce::String device = "Focusrite Scarlett 2i2 (3rd Gen)";

    // The processor the VST3 build wraps, run here directly.
    auto vst3Side = std::make_unique<vevodovaru::VevodoVaruProcessor>();
    // setValueNotifyingHost takes normalised values. footswitch stays at its default here and is
    // changed later on the CLAP side.
    vst3Side->parameters.getParameter ("rate")->setValueNotifyingHost (0.25f);
    vst3Side->parameters.getParameter ("depth")->setValueNotifyingHost (0.125f);
    vst3Side->parameters.getParameter ("calibrationSource")->setValueNotifyingHost (1.0f);
    vst3Side->parameters.getParameter ("calibrationLevel")->setValueNotifyingHost (0.75f);
    {
        // The name is written under the same lock the processor declares for it.
        const juce::ScopedLock lock (vst3Side->deviceNameLock);
        vst3Side->lastCalibratedDeviceName = device;
    }

    juce::MemoryBlock fromVst3;
    vst3Side->getStateInformation (fromVst3);

    ClapTestHost host;
    ClapTestPlugin clap (module, host);
    ASSERT_TRUE (clap.isValid());
    // The CLAP build is given the processor's bytes unchanged.
    ASSERT_TRUE (clap.loadState (bytesOf (fromVst3)));

    for (const auto* id : parameterIds)
    {
        SCOPED_TRACE (id);
        // The tolerance covers the CLAP side's doubles against the processor's floats.
        EXPECT_NEAR (clap.value (clapIdFor (id)), vst3Side->parameters.getParameter (id)->getValue(), 1e-6);
    }

    // And back, with a change made in the CLAP build.
    ClapInputEventList in;
    in.addParamValue (0, clapIdFor ("footswitch"), 1.0);
    clap.flush (&in, nullptr);
    // The state is saved after the flush, so it must include the new footswitch value.
    const auto fromClap = clap.saveState();
    ASSERT_FALSE (fromClap.empty());

    auto vst3Again = std::make_unique<vevodovaru::VevodoVaruProcessor>();
    // The processor takes the byte count as an int.
    vst3Again->setStateInformation (fromClap.data(), (int) fromClap.size());

    for (const auto* id : parameterIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (vst3Again->parameters.getParameter (id)->getValue(), clap.value (clapIdFor (id)), 1e-6);
    }

    // footswitch must come back exactly at 1, not just close to the CLAP value.
    EXPECT_EQ (vst3Again->parameters.getParameter ("footswitch")->getValue(), 1.0f);
    const juce::ScopedLock lock (vst3Again->deviceNameLock);
    // The name the CLAP build loaded has to survive its own save to reach this second processor.
    EXPECT_EQ (vst3Again->lastCalibratedDeviceName, device);
}

TEST_F (ClapState, InvalidStateIsRefusedAndChangesNothing)
{
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    setNonDefaultValues (plugin);
    const auto before = valuesOf (plugin);
    const auto valid = plugin.saveState();
    // More than 16 bytes means the valid state has room for the length overwrite at offset 4 and
    // leaves a nonempty half for the cut case.
    ASSERT_GT (valid.size(), 16u);

    // Works on a copy and overwrites bytes 4 to 7 with the length in host byte order.
    auto withLength = [] (std::vector<uint8_t> block, uint32_t length)
    {
        std::memcpy (block.data() + 4, &length, 4);
        return block;
    };

    struct Case { const char* name; std::vector<uint8_t> data; };
    // Every case below must be refused. The noise case fills byte i with (i * 37 + 11) mod 256;
    // for example, i = 7 gives 270, which is stored as 14.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", { 0x56, 0x43, 0x32, 0x21, 0x10, 0, 0, 0 } },
        { "wrong magic", [&] { auto b = valid; b[0] ^= 0xff; return b; }() },
        { "length zero", withLength (valid, 0) },
        { "cut in half", { valid.begin(), valid.begin() + (long) valid.size() / 2 } },
        { "noise", [] { std::vector<uint8_t> b (1000); for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t) (i * 37 + 11); return b; }() },
    };

    // All cases run on the same instance in turn, so a partial change from one case would also
    // show when the next case is checked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (plugin.loadState (c.data));
        EXPECT_EQ (valuesOf (plugin), before);
    }

    // A stream that fails part-way.
    ClapTestInputStream failing (valid, 64, true);
    EXPECT_FALSE (plugin.state->load (plugin.get(), failing.get()));
    EXPECT_EQ (valuesOf (plugin), before);
    // None of the refused loads may ask the host to rescan.
    EXPECT_EQ (host.rescans.load(), 0);

    // A frame whose text is not what the processor writes is handed on; the processor ignores it
    // (its parser is made for hostile bytes).
    {
        std::vector<uint8_t> junk { 0x56, 0x43, 0x32, 0x21, 4, 0, 0, 0, '<', 'R', '>', 0xff, 0 };
        // The result of the load is not checked, because the frame is passed on. Only the values
        // must stay as they were.
        plugin.loadState (junk);
        EXPECT_EQ (valuesOf (plugin), before);
    }

    // Well-formed, but the state of something else: the processor ignores it.
    juce::MemoryBlock other;
    // Wraps an XML element named STATE in JUCE's binary XML form, which is well-formed but is not
    // this processor's state.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("STATE"), other);
    plugin.loadState (bytesOf (other));
    EXPECT_EQ (valuesOf (plugin), before);
}

TEST_F (ClapState, SaveFailsWhenTheHostStreamFails)
{
    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());

    // A write returning -1 is an error and a write returning 0 makes no progress. Each must make
    // save return false.
    for (int64_t failure : { -1, 0 })
    {
        // SIZE_MAX puts no limit on piece size, so only the injected failure can stop the save.
        ClapTestOutputStream stream (SIZE_MAX, failure);
        EXPECT_FALSE (plugin.state->save (plugin.get(), stream.get()));
    }
}

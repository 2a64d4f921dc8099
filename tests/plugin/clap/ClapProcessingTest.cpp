/*
 * Tests audio processing of the CLAP build through a loaded test module. Each test creates
 * activated, processing instances, each with its own test host, feeds them sine or silent blocks
 * and compares what they output. The tests cover a parameter event in the middle of a block,
 * in-place against separate buffers, heap allocation inside process and reset, and whether a reset
 * leaves an instance sounding like a fresh one at several rates. The fixture owns one module per
 * test and stops the test in SetUp if the module failed to load.
 */
#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"
#include "support/AllocationCounter.h"

#include <cstring>
#include <memory>

using namespace vevodovaru::test;

namespace
{
    // Shared by every test. blockSize is both the frames per block and the size passed to
    // activate.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    class ClapProcessing : public ::testing::Test
    {
    protected:
        // An ASSERT in SetUp ends the test before its body runs, and reports the module's error
        // text.
        void SetUp() override
        {
            ASSERT_TRUE (module.isLoaded()) << module.getError();
        }

        // Returns nullptr if the plug-in is invalid, fails to activate or fails to start
        // processing. The || chain stops at the first failure, so callers only need to check the
        // pointer. The plug-in is built with a reference to host, so host must outlive it; each
        // test declares its hosts before the pointers, so the hosts are destroyed last.
        std::unique_ptr<ClapTestPlugin> makeRunningPlugin (ClapTestHost& host, double rate = sampleRate)
        {
            auto plugin = std::make_unique<ClapTestPlugin> (module, host);

            if (! plugin->isValid() || ! plugin->activate (rate, blockSize) || ! plugin->startProcessing())
                return nullptr;

            return plugin;
        }

        ClapTestModule module;
    };
}

// Parameter events of a block apply to the whole block: an event half-way through equals a
// change made before the block, and differs from no change from the block's first sample on.
TEST_F (ClapProcessing, ParameterEventInsideABlockAppliesToThatBlock)
{
    // Each instance gets its own host, so nothing one plug-in asks of its host can affect the
    // others.
    ClapTestHost hostWithEvent, hostWithFlush, hostUnchanged;
    auto withEvent = makeRunningPlugin (hostWithEvent);
    auto withFlush = makeRunningPlugin (hostWithFlush);
    auto unchanged = makeRunningPlugin (hostUnchanged);
    ASSERT_TRUE (withEvent && withFlush && unchanged);

    const auto footswitch = clapIdFor ("footswitch");
    ClapTestPlugin::Channels outEvent, outFlush, outUnchanged;

    // Only block 3 carries the change. The sine start offset keeps the phase continuous across
    // blocks; for example, block 2 starts at sample 1024.
    for (int block = 0; block < 4; ++block)
    {
        const auto input = makeSine (2, blockSize, sampleRate, 440.0, (int64_t) block * blockSize);
        ClapInputEventList events;
        ClapOutputEventList echoed;

        if (block == 3)
        {
            // The event sits at frame 256, half of blockSize.
            events.addParamValue (blockSize / 2, footswitch, 1.0);

            // withFlush receives the same value through a flush before block 3 is processed, so it
            // hears the change from that block's first sample.
            ClapInputEventList before;
            before.addParamValue (0, footswitch, 1.0);
            withFlush->flush (&before, nullptr);
        }

        // Only withEvent gets the input events and an output event list.
        withEvent->process (input, outEvent, &events, &echoed);
        withFlush->process (input, outFlush);
        unchanged->process (input, outUnchanged);

        // The plug-in must not echo back a parameter change that came from the host, in any block.
        EXPECT_TRUE (echoed.records.empty()) << "block " << block;

        if (block < 3)
        {
            // Before the change, the instance that will get the event must match the untouched one
            // exactly.
            ASSERT_EQ (outEvent, outUnchanged) << "block " << block;
        }
    }

    // At this point the output channels hold what process wrote for block 3.
    EXPECT_EQ (withEvent->value (footswitch), 1.0);
    EXPECT_EQ (outEvent, outFlush);

    // The bypassed chorus changes the left channel before the event's own time.
    const auto& left = outEvent[0];
    const auto& leftUnchanged = outUnchanged[0];
    // Only the first 256 left samples are compared. A difference there shows the change took
    // effect before the event's frame.
    EXPECT_FALSE (std::equal (left.begin(), left.begin() + blockSize / 2, leftUnchanged.begin()));
}

TEST_F (ClapProcessing, InPlaceAndSeparateBuffersSoundTheSame)
{
    // Two separate instances, so both start from the same fresh state and any difference comes
    // only from the buffer layout.
    ClapTestHost hostA, hostB;
    auto separate = makeRunningPlugin (hostA);
    auto inPlace = makeRunningPlugin (hostB);
    ASSERT_TRUE (separate && inPlace);

    for (int block = 0; block < 4; ++block)
    {
        const auto input = makeSine (2, blockSize, sampleRate, 300.0, (int64_t) block * blockSize);
        ClapTestPlugin::Channels a, b;
        separate->process (input, a);
        // The trailing true asks for the in-place path. The other instance writes into separate
        // buffers.
        inPlace->process (input, b, nullptr, nullptr, true);
        ASSERT_EQ (a, b) << "block " << block;
    }
}

TEST_F (ClapProcessing, ProcessWithParameterEventsAllocatesNothing)
{
    ClapTestHost host;
    auto plugin = makeRunningPlugin (host);
    ASSERT_TRUE (plugin);

    // The plug-in's operator new is the test program's counting one: prove it by a call that
    // must allocate.
    {
        AllocationCounter counter;
        // saveState must allocate. A nonzero count proves the counter sees the plug-in's
        // allocations; without this, a zero count later would prove nothing.
        plugin->saveState();
        ASSERT_GT (counter.count(), 0u);
    }

    const auto input = makeSine (2, blockSize, sampleRate, 440.0);
    // One buffer serves as both input and output, so the plug-in processes in place.
    ClapTestPlugin::Channels output = input;
    ClapInputEventList events;
    events.addParamValue (0, clapIdFor ("rate"), 0.3);
    events.addParamValue (10, clapIdFor ("depth"), 0.9);
    events.addParamValue (20, clapIdFor ("footswitch"), 1.0);
    events.addParamValue (30, clapIdFor ("calibrationSource"), 1.0);
    events.addParamValue (40, clapIdFor ("calibrationLevel"), 0.25);
    ClapOutputEventList out;
    // Reserving room keeps any output events the plug-in appends from growing the vector inside
    // the counted region.
    out.records.reserve (64);

    // Everything the host hands over is set up outside the counted region.
    std::vector<float*> pointers { output[0].data(), output[1].data() };
    // The clap_process_t is built by hand and process is called through the raw function table, so
    // only the plug-in's own code runs while allocations are counted.
    clap_audio_buffer_t buffer {};
    buffer.data32 = pointers.data();
    buffer.channel_count = 2;
    clap_process_t block {};
    // In CLAP, -1 means no steady time is available.
    block.steady_time = -1;
    block.frames_count = blockSize;
    block.audio_inputs = &buffer;
    block.audio_outputs = &buffer;
    block.audio_inputs_count = 1;
    block.audio_outputs_count = 1;
    block.in_events = events.get();
    block.out_events = out.get();

    // Three uncounted calls let any work done on the first calls happen before counting starts.
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        plugin->get()->process (plugin->get(), &block);

    AllocationCounter counter;

    // The same five events are delivered on every call, so each counted call applies all five
    // changes again.
    for (int i = 0; i < 8; ++i)
        plugin->get()->process (plugin->get(), &block);

    EXPECT_EQ (counter.count(), 0u);
}

// A host calls reset on transport jumps and loop restarts and expects a clean start: after loud
// input, a reset and silence, the plug-in sounds exactly like a freshly activated instance, bit
// for bit, at rates with and without the sample-rate converters. The reset allocates nothing.
TEST_F (ClapProcessing, ResetStartsAsCleanAsAFreshInstance)
{
    // memcmp compares bit patterns. Unlike ==, it tells 0.0 from -0.0, so this check is stricter
    // than ASSERT_EQ on the channels.
    auto sameBits = [] (const ClapTestPlugin::Channels& a, const ClapTestPlugin::Channels& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), sizeof (float) * a[c].size()) != 0)
                return false;
        return true;
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ClapTestHost hostUsed, hostFresh;
        // Both instances are activated at the same rate.
        auto used = makeRunningPlugin (hostUsed, rate);
        auto fresh = makeRunningPlugin (hostFresh, rate);
        ASSERT_TRUE (used && fresh);

        ClapTestPlugin::Channels output;
        for (int block = 0; block < 6; ++block)
        {
            auto loud = makeSine (2, blockSize, rate, 330.0, (int64_t) block * blockSize);
            for (auto& channel : loud)
                for (auto& x : channel)
                    x *= 3.6f; // peaks of 0.9
            // Six loud blocks fill whatever internal state the plug-in keeps. Their output is
            // thrown away.
            used->process (loud, output);
        }

        {
            AllocationCounter counter;
            // reset is called directly through the plug-in's function table, inside the counter's
            // scope.
            used->get()->reset (used->get());
            EXPECT_EQ (counter.count(), 0u);
        }

        // Sixteen silent blocks, 8192 samples, come first. Any tail left from the loud input would
        // make the outputs differ there. Blocks 16 and 17 then carry the same sine into both
        // instances.
        for (int block = 0; block < 18; ++block)
        {
            // The sine offset depends only on the block number, so both instances get identical
            // samples; block 16 starts at sample 8192.
            const auto input = block < 16 ? ClapTestPlugin::Channels (2, std::vector<float> (blockSize, 0.0f))
                                          : makeSine (2, blockSize, rate, 500.0, (int64_t) block * blockSize);
            ClapTestPlugin::Channels a, b;
            used->process (input, a);
            fresh->process (input, b);
            ASSERT_TRUE (sameBits (a, b)) << "block " << block;
        }
    }
}

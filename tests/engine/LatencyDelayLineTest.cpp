/*
 * Checks the delay line through its public calls. prepare sets a channel count and a delay in
 * samples, and process rewrites a buffer in place so that each channel's output is its own input
 * shifted by that delay, with silence in front. reset drops held samples without allocating. Every
 * test drives process through feed, which splits one signal into calls of varying sizes, so
 * results must not depend on how blocks are sliced. Delays at or below zero, unprepared lines and
 * channels outside the prepared range must pass audio untouched.
 */
#include "engine/LatencyDelayLine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using vevodovaru::LatencyDelayLine;

namespace
{
    // Feeds `input` to one channel in consecutive calls of the given sizes (cycled until done).
    std::vector<float> feed (LatencyDelayLine& line, int channel, std::vector<float> input, const std::vector<int>& callSizes)
    {
        size_t pos = 0;

        // The call index cycles through callSizes. A zero size makes an empty call, which must be
        // harmless: the { 0, 5, 1 } split relies on this.
        for (size_t call = 0; pos < input.size(); ++call)
        {
            const auto wanted = static_cast<size_t> (callSizes[call % callSizes.size()]);
            // Trims the last call to what is left. For example, 10 samples in calls of 4 go as 4,
            // 4 and 2.
            const auto n = std::min (wanted, input.size() - pos);
            // process writes into the copy taken by value, so the returned vector is the output
            // and the caller's input stays as it was.
            line.process (channel, input.data() + pos, static_cast<int> (n));
            pos += n;
        }

        return input;
    }

    std::vector<float> ramp (int n, float first = 1.0f)
    {
        std::vector<float> v (static_cast<size_t> (n));
        // Fills first, first + 1, and so on, so ramp (6) is 1 to 6 and a misplaced sample shows as
        // a wrong value.
        std::iota (v.begin(), v.end(), first);
        return v;
    }
}

TEST (LatencyDelayLine, ZeroOrNegativeDelayLeavesEverySampleAsItWas)
{
    for (const int delay : { 0, -1, -480 })
    {
        SCOPED_TRACE (delay);
        LatencyDelayLine line;
        line.prepare (2, delay);
        // A negative delay is clamped, so getDelaySamples reports 0 for -1 and -480 alike.
        EXPECT_EQ (line.getDelaySamples(), 0);

        for (const int channel : { 0, 1 })
        {
            const auto input = ramp (10, 0.25f);
            EXPECT_EQ (feed (line, channel, input, { 4 }), input);
        }
    }
}

TEST (LatencyDelayLine, UnpreparedLinePassesAudio)
{
    LatencyDelayLine line;
    const auto input = ramp (8);
    EXPECT_EQ (feed (line, 0, input, { 8 }), input);
}

TEST (LatencyDelayLine, FourSampleDelayGivesSameValuesForAnySplit)
{
    // A delay of 4 on 1 to 6 gives four zeros, then the first two inputs.
    const std::vector<float> expected { 0, 0, 0, 0, 1, 2 };

    for (const auto& splits : std::vector<std::vector<int>> { { 6 }, { 3, 3 }, { 1 }, { 4, 2 }, { 0, 5, 1 } })
    {
        SCOPED_TRACE (::testing::PrintToString (splits));
        LatencyDelayLine line;
        line.prepare (2, 4);
        EXPECT_EQ (feed (line, 0, ramp (6), splits), expected);
    }
}

// out[t] = in[t - d], zeros before, across delays and call sizes that are shorter than, equal to
// and longer than the delay.
TEST (LatencyDelayLine, LongSignalIsShiftedByExactlyTheDelay)
{
    for (const int delay : { 1, 4, 21, 100 })
    {
        for (const int callSize : { 1, 7, 21, 64, 512 })
        {
            SCOPED_TRACE (::testing::Message() << "delay " << delay << ", call size " << callSize);
            LatencyDelayLine line;
            line.prepare (1, delay);

            const auto input = ramp (1500);
            // Alternating callSize and callSize + 3 makes call boundaries drift against the delay
            // instead of lining up with it.
            const auto output = feed (line, 0, input, { callSize, callSize + 3 });

            for (size_t t = 0; t < output.size(); ++t)
                ASSERT_EQ (output[t], t < static_cast<size_t> (delay) ? 0.0f : input[t - static_cast<size_t> (delay)]) << "t = " << t;
        }
    }
}

TEST (LatencyDelayLine, ChannelsKeepTheirOwnHistoryAndPosition)
{
    LatencyDelayLine line;
    line.prepare (2, 3);

    // Channel 1 runs ahead; channel 0 must still start from silence at its own position 0.
    EXPECT_EQ (feed (line, 1, { 10, 20, 30, 40, 50 }, { 5 }), (std::vector<float> { 0, 0, 0, 10, 20 }));
    // With a delay of 3, channel 0's first output is 0, 0, 0, 1, unaffected by channel 1 having
    // already taken five samples.
    EXPECT_EQ (feed (line, 0, { 1, 2, 3, 4 }, { 4 }), (std::vector<float> { 0, 0, 0, 1 }));
    // Channel 1 still holds 30, 40 and 50 from its first call, so its next two outputs are 30 and
    // 40.
    EXPECT_EQ (feed (line, 1, { 60, 70 }, { 2 }), (std::vector<float> { 30, 40 }));
    // Channel 0 holds 2, 3 and 4, so its next output is 2.
    EXPECT_EQ (feed (line, 0, { 5 }, { 1 }), (std::vector<float> { 2 }));
}

TEST (LatencyDelayLine, ChannelsOutsideThePreparedRangePassUnchanged)
{
    LatencyDelayLine line;
    line.prepare (2, 4);

    for (const int channel : { 2, 3, 1000, -1 })
    {
        SCOPED_TRACE (channel);
        const auto input = ramp (6);
        EXPECT_EQ (feed (line, channel, input, { 6 }), input);
    }

    // Those calls left the prepared channels alone.
    EXPECT_EQ (feed (line, 0, ramp (6), { 6 }), (std::vector<float> { 0, 0, 0, 0, 1, 2 }));

    LatencyDelayLine noChannels;
    // With zero prepared channels, every channel is out of range, so channel 0 passes unchanged.
    noChannels.prepare (0, 4);
    EXPECT_EQ (feed (noChannels, 0, ramp (6), { 6 }), ramp (6));
}

TEST (LatencyDelayLine, PrepareAgainDiscardsHeldSamples)
{
    for (const int newDelay : { 4, 2 })
    {
        SCOPED_TRACE (newDelay);
        LatencyDelayLine line;
        line.prepare (2, 4);
        feed (line, 0, { 9, 9, 9 }, { 3 });
        feed (line, 1, { 9, 9, 9, 9, 9 }, { 5 });

        // Re-preparing with the same delay and with a shorter one must both drop the held 9s.
        line.prepare (2, newDelay);

        for (const int channel : { 0, 1 })
        {
            const auto output = feed (line, channel, { 1, 2, 3, 4, 5, 6 }, { 6 });

            for (int t = 0; t < 6; ++t)
                EXPECT_EQ (output[static_cast<size_t> (t)], t < newDelay ? 0.0f : static_cast<float> (t - newDelay + 1)) << "channel " << channel << ", t " << t;
        }
    }
}

// A host's reset: the held samples go and every channel starts from its first slot again, as
// after prepare, while the delay and the channel count stay; nothing is allocated.
TEST (LatencyDelayLine, ResetDiscardsHeldSamplesLikePrepare)
{
    LatencyDelayLine line;
    line.prepare (2, 4);
    feed (line, 0, { 9, 9, 9 }, { 3 });
    feed (line, 1, { 9, 9, 9, 9, 9 }, { 5 });

    {
        // The counter's scope covers only reset, so the feed calls around it are not counted.
        vevodovaru::test::AllocationCounter counter;
        line.reset();
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_EQ (line.getDelaySamples(), 4);
    EXPECT_EQ (line.getNumChannels(), 2);

    for (const int channel : { 0, 1 })
        EXPECT_EQ (feed (line, channel, ramp (6), { 1, 2 }), (std::vector<float> { 0, 0, 0, 0, 1, 2 })) << channel;

    LatencyDelayLine unprepared;
    // reset on a line that was never prepared must leave it passing audio.
    unprepared.reset();
    EXPECT_EQ (feed (unprepared, 0, ramp (3), { 3 }), ramp (3));
}

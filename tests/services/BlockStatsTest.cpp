/*
 * Tests BlockStats, the per-second record of block sizes, signal faults, levels and processing
 * load behind the diagnostics lines. Its four signals are indexed input left 0, input right 1,
 * output left 2 and output right 3. analyseSignal fills peak, sum of squares, bad samples, clicks
 * and holes for one signal. countInputBlock tracks calls, sizes, changes and oversize blocks, and
 * addProcessingTime tracks deadline load. merge folds one second into a period, hasProblems
 * decides whether a WARN is due, and format turns the record into the text of a log line.
 */
#include "services/BlockStats.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using vevodovaru::BlockStats;

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

    std::vector<float> join (std::initializer_list<std::vector<float>> parts)
    {
        std::vector<float> all;
        for (auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }

    // The square of the float nearest 0.1, computed in double, as the record sums squares in
    // double.
    constexpr double tenthSquared = (double) 0.1f * (double) 0.1f;

    std::vector<float> zeros (int n, float zero = 0.0f) { return std::vector<float> ((size_t) n, zero); }

    BlockStats analysed (const std::vector<float>& samples)
    {
        BlockStats s;
        s.analyseSignal (BlockStats::inputLeft, samples.data(), (int) samples.size());
        return s;
    }

    struct SignalCase
    {
        const char* name;
        std::vector<float> samples;
        juce::int64 holes, bad, clicks;
        float peak;
        double sumSquares;
    };
}

TEST (BlockStats, PerSignalPassTable)
{
    // A hole is a run of at least 16 zeros, of either sign, with a non-zero sample or a bad sample
    // on both sides. Runs at the block's start or end are not holes. NaN and infinities count as
    // bad and add nothing to peak or sum of squares. A click is a step strictly above 0.3 between
    // neighbours: 0 to 0.3001 and back is two clicks, 0 to 0.3 and back none. Around NaN no click
    // is counted, and the infinity cases give one. Peaks are absolute values.
    const SignalCase cases[] = {
        { "16 zeros inside", join ({ { 0.1f }, zeros (16), { 0.1f } }), 1, 0, 0, 0.1f, 2.0 * tenthSquared },
        { "15 zeros inside", join ({ { 0.1f }, zeros (15), { 0.1f } }), 0, 0, 0, 0.1f, 2.0 * tenthSquared },
        { "negative zeros count", join ({ { 0.1f }, zeros (16, -0.0f), { 0.1f } }), 1, 0, 0, 0.1f, 2.0 * tenthSquared },
        { "two holes", join ({ { 0.1f }, zeros (20), { 0.1f }, zeros (16), { 0.1f } }), 2, 0, 0, 0.1f, 3.0 * tenthSquared },
        { "zeros at the start", join ({ zeros (32), { 0.1f } }), 0, 0, 0, 0.1f, tenthSquared },
        { "zeros at the end", join ({ { 0.1f }, zeros (32) }), 0, 0, 0, 0.1f, tenthSquared },
        { "all zero", zeros (512), 0, 0, 0, 0.0f, 0.0 },
        { "empty block", {}, 0, 0, 0, 0.0f, 0.0 },
        { "NaN ends a run", join ({ { 0.1f }, zeros (16), { qnan } }), 1, 1, 0, 0.1f, tenthSquared },
        { "infinity ends a run", join ({ { 0.1f }, zeros (16), { inf } }), 1, 1, 0, 0.1f, tenthSquared },
        { "NaN opens a run", join ({ { qnan }, zeros (16), { 0.1f } }), 1, 1, 0, 0.1f, tenthSquared },
        { "sample after infinity is a click", { 0.5f, inf, 0.5f }, 0, 1, 1, 0.5f, 0.5 },
        { "sample after -infinity is a click", { 0.5f, -inf, 0.5f }, 0, 1, 1, 0.5f, 0.5 },
        { "sample after NaN is no click", { 0.5f, qnan, 0.5f }, 0, 1, 0, 0.5f, 0.5 },
        { "step of exactly 0.3 is no click", { 0.0f, 0.3f, 0.0f }, 0, 0, 0, 0.3f, (double) 0.3f * 0.3f },
        { "step just above 0.3 is a click", { 0.0f, 0.3001f, 0.0f }, 0, 0, 2, 0.3001f, (double) 0.3001f * 0.3001f },
        { "negative peak", { -0.75f, -0.5f }, 0, 0, 0, 0.75f, 0.75 * 0.75 + 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = analysed (c.samples);
        EXPECT_EQ (s.holes[0], c.holes);
        EXPECT_EQ (s.badSamples[0], c.bad);
        EXPECT_EQ (s.clicks[0], c.clicks);
        EXPECT_EQ (s.peak[0], c.peak);
        EXPECT_DOUBLE_EQ (s.sumSquares[0], c.sumSquares);

        // One analysed signal must leave the other three slots untouched.
        for (size_t other = 1; other < 4; ++other)
            EXPECT_EQ (s.peak[other] + (float) s.clicks[other] + (float) s.holes[other] + (float) s.badSamples[other], 0.0f);
    }
}

TEST (BlockStats, JumpBetweenBlocksIsNoClick)
{
    BlockStats s;
    const float first[] = { 0.0f, 0.0f };
    const float second[] = { 1.0f, 1.0f };
    s.analyseSignal (BlockStats::outputRight, first, 2);
    // The previous sample is not carried across calls, so a 0 to 1 jump between blocks is no
    // click.
    s.analyseSignal (BlockStats::outputRight, second, 2);
    EXPECT_EQ (s.clicks[3], 0);
    EXPECT_EQ (s.peak[3], 1.0f);
}

TEST (BlockStats, BlockCountingTable)
{
    struct CountCase
    {
        const char* name;
        int announced;
        std::vector<int> blocks;
        juce::int64 calls, samples, changes, oversize;
        int minBlock, maxBlock, lastBlock;
    };

    // A change is a size differing from the last non-empty block: 512, 0, 256 counts one change,
    // and the empty block still counts as a call and as the minimum. Oversize means strictly above
    // the announced size, and an announced 0 never counts as oversize. With no blocks the minimum
    // stays at noBlockYet.
    const CountCase cases[] = {
        { "steady", 512, { 512, 512, 512 }, 3, 1536, 0, 0, 512, 512, 512 },
        { "empty block after a full one", 512, { 512, 0, 256 }, 3, 768, 1, 0, 0, 512, 256 },
        { "oversize and changes", 512, { 512, 513, 512, 1024 }, 4, 2561, 3, 2, 512, 1024, 1024 },
        { "nothing announced is never oversize", 0, { 512, 4096 }, 2, 4608, 1, 0, 512, 4096, 4096 },
        { "exactly the announced size", 256, { 256 }, 1, 256, 0, 0, 256, 256, 256 },
        { "no blocks", 512, {}, 0, 0, 0, 0, BlockStats::noBlockYet, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlockStats s;

        for (const int n : c.blocks)
            s.countInputBlock (n, 2, c.announced);

        EXPECT_EQ (s.calls, c.calls);
        EXPECT_EQ (s.samples, c.samples);
        EXPECT_EQ (s.blockSizeChanges, c.changes);
        EXPECT_EQ (s.oversizeBlocks, c.oversize);
        EXPECT_EQ (s.minBlock, c.minBlock);
        EXPECT_EQ (s.maxBlock, c.maxBlock);
        EXPECT_EQ (s.lastBlock, c.lastBlock);
    }
}

TEST (BlockStats, StereoIdentityUsesFloatingPointEquality)
{
    const float left[] = { 0.5f, 0.0f, qnan, 0.25f };
    const float right[] = { 0.5f, -0.0f, qnan, 0.3f };
    BlockStats s;
    // Plain float equality: 0.0 equals -0.0, NaN never equals itself, and 0.25 differs from 0.3,
    // so 2 of 4 samples match.
    s.countStereoIdentity (left, right, 4);
    EXPECT_EQ (s.stereoIdentical, 2);
    EXPECT_EQ (s.stereoSamples, 4);
}

TEST (BlockStats, ProcessingTimeAgainstTheDeadline)
{
    struct TimeCase { int samples; double rate; double seconds; juce::int64 overruns; double load; };
    // The deadline is the block's length in time: 480 / 48000 = 0.01 s. Load is process time over
    // deadline, and an overrun needs load strictly above 1. A zero rate or an empty block gives no
    // deadline, but the time is still added to the total.
    const TimeCase cases[] = {
        { 480, 48000.0, 0.005, 0, 0.5 },
        { 480, 48000.0, 0.01, 0, 1.0 },  // exactly on time is no overrun
        { 480, 48000.0, 0.02, 1, 2.0 },
        { 480, 0.0, 0.02, 0, 0.0 },      // not prepared: no deadline
        { 0, 48000.0, 0.02, 0, 0.0 },    // an empty block has no deadline
    };

    for (const auto& c : cases)
    {
        BlockStats s;
        s.addProcessingTime (c.samples, c.rate, c.seconds);
        EXPECT_EQ (s.overruns, c.overruns);
        EXPECT_DOUBLE_EQ (s.maxDeadlineLoad, c.load);
        EXPECT_EQ (s.totalProcessSeconds, c.seconds);
    }
}

TEST (BlockStats, ProblemsAreFaultsNotLevels)
{
    using Change = void (*) (BlockStats&);
    // Each fault counter alone, on any signal, makes the record report problems.
    const std::pair<const char*, Change> problems[] = {
        { "bad output sample", [] (BlockStats& s) { s.badSamples[3] = 1; } },
        { "click", [] (BlockStats& s) { s.clicks[1] = 1; } },
        { "hole", [] (BlockStats& s) { s.holes[2] = 1; } },
        { "overrun", [] (BlockStats& s) { s.overruns = 1; } },
        { "block-size change", [] (BlockStats& s) { s.blockSizeChanges = 1; } },
        { "oversize block", [] (BlockStats& s) { s.oversizeBlocks = 1; } },
    };
    // High levels, high load without overruns, identical stereo and unusual block sizes are
    // recorded but never reported as problems on their own.
    const std::pair<const char*, Change> harmless[] = {
        { "loud", [] (BlockStats& s) { s.peak[0] = 10.0f; s.sumSquares[0] = 1.0e6; } },
        { "busy", [] (BlockStats& s) { s.maxDeadlineLoad = 0.99; s.totalProcessSeconds = 100.0; } },
        { "mono in stereo", [] (BlockStats& s) { s.stereoIdentical = s.stereoSamples = 1000; } },
        { "odd sizes", [] (BlockStats& s) { s.minBlock = 1; s.maxBlock = 8192; s.calls = 5; } },
    };

    EXPECT_FALSE (BlockStats().hasProblems());

    for (const auto& [name, change] : problems)
    {
        BlockStats s;
        change (s);
        EXPECT_TRUE (s.hasProblems()) << name;
    }

    for (const auto& [name, change] : harmless)
    {
        BlockStats s;
        change (s);
        EXPECT_FALSE (s.hasProblems()) << name;
    }
}

TEST (BlockStats, MergeAddsCountsAndKeepsExtremes)
{
    BlockStats period, second;
    period.calls = 10; period.samples = 4800; period.minBlock = 480; period.maxBlock = 480; period.lastBlock = 480;
    period.numChannels = 2; period.peak = { 0.5f, 0.2f, 0.1f, 0.9f }; period.clicks[0] = 1;
    period.maxDeadlineLoad = 0.7; period.totalProcessSeconds = 0.1; period.stereoSamples = 4800;

    second.calls = 3; second.samples = 768; second.minBlock = 128; second.maxBlock = 512; second.lastBlock = 128;
    second.numChannels = 1; second.peak = { 0.6f, 0.0f, 0.05f, 0.0f }; second.clicks[0] = 2; second.holes[3] = 1;
    second.maxDeadlineLoad = 0.3; second.totalProcessSeconds = 0.05; second.blockSizeChanges = 2;

    // Counts, per-signal clicks and holes, and process time add up. Minimum, maximum, peaks and
    // deadline load keep the extreme value, while last block and channel count come from the
    // merged second.
    period.merge (second);

    EXPECT_EQ (period.calls, 13);
    EXPECT_EQ (period.samples, 5568);
    EXPECT_EQ (period.blockSizeChanges, 2);
    EXPECT_EQ (period.minBlock, 128);
    EXPECT_EQ (period.maxBlock, 512);
    EXPECT_EQ (period.lastBlock, 128);
    EXPECT_EQ (period.numChannels, 1);
    EXPECT_EQ (period.peak, (std::array<float, 4> { 0.6f, 0.2f, 0.1f, 0.9f }));
    EXPECT_EQ (period.clicks[0], 3);
    EXPECT_EQ (period.holes[3], 1);
    EXPECT_EQ (period.stereoSamples, 4800);
    EXPECT_DOUBLE_EQ (period.maxDeadlineLoad, 0.7);
    EXPECT_DOUBLE_EQ (period.totalProcessSeconds, 0.15);

    // A merged empty second changes nothing but the last block and channel count.
    BlockStats merged = period;
    // A fresh record's minimum is noBlockYet, which is larger than any real block, so it leaves
    // the period's minimum of 128 in place.
    merged.merge (BlockStats());
    EXPECT_EQ (merged.minBlock, 128);
    EXPECT_EQ (merged.calls, 13);
}

TEST (BlockStats, FormatOfAMonoRecord)
{
    BlockStats s;
    const float in[] = { 0.5f, -0.5f, 0.5f, -0.5f };
    s.countInputBlock (4, 1, 512);
    s.analyseSignal (BlockStats::inputLeft, in, 4);

    // Samples of ±0.5 give peak and rms of -6.0 dB, and each of the three 1.0 steps is a click.
    // Untouched output signals print -inf, and ch=1 leaves out the right piece.
    EXPECT_EQ (s.format (512, 48000.0),
               "calls=1 block 4..4 (announced 512, changes 0, oversize 0) ch=1"
               " | L in pk -6.0dB rms -6.0dB bad 0 clicks 3 holes 0 -> out pk -inf rms -inf bad 0 clicks 0 holes 0"
               " | cpu max 0% of deadline avg 0.0% overruns 0");
}

TEST (BlockStats, FormatOfAStereoRecordWithLoad)
{
    BlockStats s;
    const float left[] = { 1.0f, 1.0f, 1.0f, 1.0f };
    const float right[] = { 0.999f, 1.0f, 1.0f, 1.0f };
    s.countInputBlock (4, 2, 0);
    s.analyseSignal (BlockStats::inputLeft, left, 4);
    s.analyseSignal (BlockStats::inputRight, right, 4);
    s.countStereoIdentity (left, right, 4);
    // Analysing only one sample on the right output still divides its sum of squares by the
    // record's four samples: sqrt (0.998 / 4) is about 0.4995, which prints -6.0 dB.
    s.analyseSignal (BlockStats::outputRight, right, 1);
    s.maxDeadlineLoad = 0.123456789;
    s.totalProcessSeconds = 4.0 / 48000.0 * 0.25;

    // The right input's rms is just below 1, so it rounds to -0.0dB. Three of the four left and
    // right samples match, giving R==L 75%. The load prints with six significant digits, and avg
    // is total time over total real time: a quarter of 4 / 48000 s is 25.0%.
    EXPECT_EQ (s.format (0, 48000.0),
               "calls=1 block 4..4 (announced 0, changes 0, oversize 0) ch=2"
               " | L in pk 0.0dB rms 0.0dB bad 0 clicks 0 holes 0 -> out pk -inf rms -inf bad 0 clicks 0 holes 0"
               " | R in pk 0.0dB rms -0.0dB bad 0 clicks 0 holes 0 -> out pk -0.0dB rms -6.0dB bad 0 clicks 0 holes 0"
               " | R==L 75% | cpu max 12.3457% of deadline avg 25.0% overruns 0");
}

TEST (BlockStats, DecibelsOfTinyLevelsPrintMinusInfinity)
{
    BlockStats s;
    s.countInputBlock (1, 1, 0);
    s.peak[0] = 1.0e-9f;         // as a float just below 1e-9
    s.sumSquares[0] = 1.0e-18;   // rms exactly 1e-9
    s.peak[2] = 1.1e-9f;
    s.sumSquares[2] = std::numeric_limits<double>::quiet_NaN();

    // Levels at or below 1e-9, and a NaN sum of squares, print -inf. 1.1e-9 is just above that and
    // prints 20 log10 (1.1e-9), about -179.2 dB.
    EXPECT_TRUE (s.format (0, 0.0).contains (" | L in pk -inf rms -inf bad 0 clicks 0 holes 0 -> out pk -179.2dB rms -inf bad 0 "));
}

TEST (BlockStats, ResetRestoresTheInitialRecord)
{
    BlockStats s = analysed ({ 1.0f, qnan, 0.0f });
    s.countInputBlock (3, 2, 1);
    // After reset the record equals a fresh one again, with the minimum back at 1 << 30 and all
    // counters and levels at zero.
    s.reset();
    EXPECT_EQ (s.minBlock, 1 << 30);
    EXPECT_EQ (s.calls, 0);
    EXPECT_EQ (s.badSamples[0], 0);
    EXPECT_EQ (s.peak[0], 0.0f);
}

/*
 * Tests the preset file readers, the text writer, the name and file-name helpers, and saving
 * through the preset browser. Reading cases sit in one table and each runs through both readers.
 * Writing tests compare exact bytes and round trips over a grid of single-precision values. The
 * save fixture calls Access::savePreset into the fixture's folder and checks file names, stored
 * names and the browser's current name. It also checks that each failure (a lowered file size
 * limit, a read-only folder, a sticky folder owned by another user, a folder or file in the way)
 * leaves the old file, the old name and no temporary file.
 */
#include "PresetTestSupport.h"

#include "BinaryData.h"

#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace vevodovaru;
using namespace vevodovaru::test;

//==================================================================================================
// Reading

namespace
{
    using Lines = std::vector<std::string>;

    // "Warm Chorus" at rate 1 and depth 0.614, as written: every byte.
    const std::string warmChorusText = "{\n"
                                       "  \"name\": \"Warm Chorus\",\n"
                                       "  \"params\": {\n"
                                       "    \"depth\": 0.6140000224113464,\n"
                                       "    \"rate\": 1.0\n"
                                       "  }\n"
                                       "}";

    // One reader case. rate and depth are compared only when ok is true, so the zeros in failing
    // cases are never checked. name is always compared with readPresetName, because a name can
    // still be read when the params are refused, as in "rate as a string".
    struct ParseCase
    {
        const char* label;
        std::string text;
        bool ok;
        float rate;
        float depth;
        const char* name;
    };

    // Both wrappers pass the byte count explicitly, so the readers never rely on a terminating
    // zero.
    PresetParams parse (const std::string& text) { return parsePresetParams (text.data(), static_cast<int> (text.size())); }
    juce::String nameOf (const std::string& text) { return readPresetName (text.data(), static_cast<int> (text.size())); }
}

// From the table: an absent rate or depth reads as 0.5, and values are clamped into 0..1 (rate 2
// gives 1, depth -1 gives 0). A name that is absent or not a string reads as "" but does not fail
// the params. A non-object root, a non-object params, comments, trailing text, overflowing numbers
// and invalid UTF-8 all fail.
TEST (PresetFiles, ReadersTakeOnlyStrictJsonWithUsableMembers)
{
    int factorySize = 0;
    // The built-in factory preset is read as bytes with its size. It must exist, or every case
    // below would be meaningless.
    const auto* factory = BinaryData::getNamedResource ("classic_chorus_preset", factorySize);
    ASSERT_NE (factory, nullptr);

    const std::vector<ParseCase> cases = {
        { "factory preset", std::string (factory, (size_t) factorySize), true, 0.3496f, 0.614f, "Classic Chorus" },
        { "rate 2 only", R"({"name": "R", "params": {"rate": 2}})", true, 1.0f, 0.5f, "R" },
        { "depth -1", R"({"params": {"depth": -1}})", true, 0.5f, 0.0f, "" },
        { "integers", R"({"name": "Ints", "params": {"depth": 1, "rate": 0}})", true, 0.0f, 1.0f, "Ints" },
        { "empty params", R"({"name": "Defaults", "params": {}})", true, 0.5f, 0.5f, "Defaults" },
        { "extra members, any order", R"({"x": [1], "params": {"depth": 0.25, "y": null, "rate": 0.75}, "name": "N"})",
          true, 0.75f, 0.25f, "N" },
        { "trailing white space", "{\"params\": {\"rate\": 0.1}} \r\n\t", true, 0.1f, 0.5f, "" },
        { "non-ASCII name", "{\"name\": \"Ch\xc5\x93ur \\u2603\", \"params\": {}}", true, 0.5f, 0.5f,
          "Ch\xc5\x93ur \xe2\x98\x83" },
        { "rate as a string", R"({"name": "S", "params": {"rate": "0.5", "depth": 0.3}})", false, 0, 0, "S" },
        { "depth null", R"({"params": {"rate": 0.3, "depth": null}})", false, 0, 0, "" },
        { "depth boolean", R"({"params": {"depth": true}})", false, 0, 0, "" },
        { "rate object", R"({"params": {"rate": {}}})", false, 0, 0, "" },
        { "params an array", R"({"name": "X", "params": [0.1, 0.2]})", false, 0, 0, "X" },
        { "params missing", R"({"name": "X"})", false, 0, 0, "X" },
        { "name not a string", R"({"name": 5, "params": {}})", true, 0.5f, 0.5f, "" },
        { "array root", R"([{"name": "X", "params": {}}])", false, 0, 0, "" },
        { "number root", "0.5", false, 0, 0, "" },
        { "0 bytes", "", false, 0, 0, "" },
        { "trailing text", R"({"name": "X", "params": {}} {})", false, 0, 0, "" },
        { "comment", R"({"name": "X", /* no */ "params": {}})", false, 0, 0, "" },
        { "cut short", R"({"name": "X", "params": {"rate": 0.)", false, 0, 0, "" },
        { "number out of range", R"({"name": "X", "params": {"rate": 1e400}})", false, 0, 0, "" },
        { "invalid UTF-8", "{\"name\": \"\xff\xfe\", \"params\": {}}", false, 0, 0, "" },
    };

    for (const auto& c : cases)
    {
        // Labels each failure with its case, since all cases share one test.
        SCOPED_TRACE (c.label);
        const auto params = parse (c.text);
        EXPECT_EQ (params.ok, c.ok);

        if (c.ok)
        {
            // Exact float equality: the text must yield the same single-precision value, for
            // example 0.614f from the factory file.
            EXPECT_EQ (params.rate, c.rate);
            EXPECT_EQ (params.depth, c.depth);
        }

        // The name is checked even for refused params. Both sides come from UTF-8 bytes, so
        // non-ASCII names compare exactly.
        EXPECT_EQ (nameOf (c.text), juce::String::fromUTF8 (c.name));
    }
}

// A null pointer or a count of zero or less gives ok false and an empty name, without reading the
// text.
TEST (PresetFiles, ReadersRefuseNullPointersAndCountsBelowOne)
{
    const std::string text = R"({"name": "X", "params": {}})";
    EXPECT_FALSE (parsePresetParams (nullptr, 10).ok);
    EXPECT_FALSE (parsePresetParams (text.data(), 0).ok);
    EXPECT_FALSE (parsePresetParams (text.data(), -5).ok);
    EXPECT_EQ (readPresetName (nullptr, 10), "");
    EXPECT_EQ (readPresetName (text.data(), -1), "");

    // The count bounds the text: no terminating zero is needed or read.
    EXPECT_FALSE (parsePresetParams (text.data(), static_cast<int> (text.size()) - 1).ok);
}

//==================================================================================================
// Writing

TEST (PresetFiles, WrittenTextIsIndentedSortedJsonWithShortestRoundTripNumbers)
{
    // The whole text must match byte for byte: two-space indent, keys sorted with depth before
    // rate, and rate written as 1.0 with a fraction. The depth float 0.614f is written as the
    // double it widens to, 0.6140000224113464.
    EXPECT_EQ (makePresetText ("Warm Chorus", 1.0f, 0.614f), warmChorusText);

    const auto zero = makePresetText ("Zero", 0.0f, 0.5f);
    // Zero is still written with ".0". Depth comes first, so its line ends with a comma.
    EXPECT_NE (zero.find ("\"depth\": 0.5,\n    \"rate\": 0.0\n"), std::string::npos) << zero;

    // Non-ASCII stays UTF-8; quotes and back-slashes are escaped as JSON needs.
    const auto text = makePresetText (juce::String::fromUTF8 ("Ch\xc5\x93ur \xe2\x98\x83 \"Q\" \\"), 0.5f, 0.5f);
    // The quote becomes \" and the back-slash becomes \\, while the non-ASCII bytes pass through
    // unchanged.
    EXPECT_NE (text.find ("\"name\": \"Ch\xc5\x93ur \xe2\x98\x83 \\\"Q\\\" \\\\\","), std::string::npos) << text;
}

TEST (PresetFiles, WrittenTextReadsBackToTheSameNameAndSinglePrecisionValues)
{
    // 8 values give 64 rate/depth pairs, including a tiny 1e-7 and the largest float below 1, and
    // each must read back bit-exact.
    const float values[] = { 0.0f, 1.0f, 0.614f, 0.3496f, 1.0e-7f, 0.123456789f, std::nextafter (1.0f, 0.0f), 0.5f };
    // The slash, colon and question mark are dropped from file names but must survive inside the
    // text.
    const auto name = juce::String::fromUTF8 ("A/B: C? \xe2\x98\x83");

    for (const auto rate : values)
        for (const auto depth : values)
        {
            const auto text = makePresetText (name, rate, depth);
            const auto params = parse (text);
            ASSERT_TRUE (params.ok);
            EXPECT_EQ (params.rate, rate);
            EXPECT_EQ (params.depth, depth);
            EXPECT_EQ (nameOf (text), name);
        }
}

TEST (PresetFiles, NameThatIsNotValidUtf8IsStillWritten)
{
    // A lone surrogate survives in a framework string as bytes that are not valid UTF-8.
    const juce::juce_wchar units[] = { 'X', 0xd800, 'Y', 0 };
    const juce::String name { juce::CharPointer_UTF32 (units) };

    std::string text;
    // Writing must not throw on these bytes, and the result must still parse.
    ASSERT_NO_THROW (text = makePresetText (name, 0.5f, 0.5f));
    EXPECT_TRUE (parse (text).ok);
    // Each of the surrogate's three bytes becomes a replacement character.
    EXPECT_EQ (nameOf (text), juce::String::fromUTF8 ("X\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdY"));
}

TEST (PresetFiles, NamesAndFileNames)
{
    // makePresetName trims surrounding white space and turns an empty or all-white name into
    // "Untitled Preset". Other characters stay.
    const std::vector<std::pair<juce::String, juce::String>> presetNames = {
        { "  Warm Chorus  ", "Warm Chorus" },
        { "", "Untitled Preset" },
        { " \t \n ", "Untitled Preset" },
        { "A/B: C?", "A/B: C?" },
    };

    for (const auto& [wanted, expected] : presetNames)
        EXPECT_EQ (makePresetName (wanted), expected) << wanted;

    EXPECT_EQ (makePresetFileName ("Warm Chorus"), "Warm Chorus.preset");
    // '/', ':' and '?' are dropped while the space is kept, so "A/B: C?" becomes "AB C".
    EXPECT_EQ (makePresetFileName ("A/B: C?"), "AB C.preset");
    // Every character in this set is dropped, leaving only "x".
    EXPECT_EQ (makePresetFileName ("\"#@,;:<>*^|?\\/x"), "x.preset");
    // The name is cut at 128 characters: 200 ASCII letters give 128 plus ".preset", which is 135
    // bytes.
    EXPECT_EQ (makePresetFileName (juce::String::repeatedString ("a", 200)),
               juce::String::repeatedString ("a", 128) + ".preset");

    // Two-byte characters: 128 of them would not fit a 255-byte file name.
    const auto longName = juce::String::fromUTF8 (juce::String::repeatedString ("\xc3\xa9", 200).toRawUTF8());
    const auto fileName = makePresetFileName (longName);
    EXPECT_LE (fileName.getNumBytesAsUTF8(), 255u);
    // 124 two-byte characters take 248 bytes, and ".preset" adds 7 for exactly 255. With 125
    // characters it would be 257.
    EXPECT_EQ (fileName, longName.substring (0, 124) + ".preset");
}

//==================================================================================================
// Saving through the browser

namespace
{
    // Adds helpers that read back what a save left in the fixture's folder.
    class PresetSaveTest : public PresetBrowserFixture
    {
    protected:
        // Every file in the folder, with the "name" it holds.
        std::vector<std::pair<std::string, std::string>> savedFiles() const
        {
            std::vector<std::pair<std::string, std::string>> files;
            // Each entry pairs a file name with the "name" member read from that file's text.
            for (const auto& name : fileNames (folder))
            {
                const auto text = readText (folder.getChildFile (name));
                files.emplace_back (name, nameOf (text).toStdString());
            }
            return files;
        }

        using Files = std::vector<std::pair<std::string, std::string>>;

        // A saved preset "Keep", another name in the first line, and a changed sound that a
        // failing save must not bring into the file.
        void prepareOldPreset()
        {
            // The saved bytes are recorded in oldText. Changing the current name and depth
            // afterwards means a failed save that wrote anything would show as a changed file or
            // name.
            ASSERT_TRUE (Access::savePreset (*browser, "Keep").wasOk());
            oldText = readText (userFile ("Keep.preset"));
            Access::currentPresetName (*browser) = "Something else";
            setNormalised (*processor, "depth", 0.75f);
        }

        // Requires prepareOldPreset first. A failure must leave Keep.preset byte for byte, no
        // extra files, and the current name not switched to "Keep".
        void expectOldPresetKept (const juce::Result& outcome) const
        {
            EXPECT_TRUE (outcome.failed());
            EXPECT_EQ (readText (userFile ("Keep.preset")), oldText);
            EXPECT_EQ (fileNames (folder), (Lines { "Keep.preset" })); // no temporary file left
            EXPECT_EQ (Access::currentPresetName (*browser), "Something else");
        }

        std::string oldText;
    };

    // Lowers this process's file size limit for a scope; writes past it fail as on a full disk.
    struct ScopedFileSizeLimit
    {
        // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
        // error instead of ending the process. Only the soft limit changes, so the saved limit can
        // be restored.
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &saved);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            auto limited = saved;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~ScopedFileSizeLimit()
        {
            // The limit is restored before the old handler, so the default action returns only
            // once writes can no longer pass the limit.
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }

        // The limits in force before construction, used by the destructor to restore them.
        rlimit saved {};
        void (*previousHandler) (int) = nullptr;
    };
}

// Each case starts with no folder, so savePreset must create it and savedFiles shows only that
// save. The stored name keeps characters the file name drops, for example "A/B: C?" in "AB
// C.preset".
TEST_F (PresetSaveTest, NamesDecideFileAndStoredName)
{
    struct Case
    {
        juce::String wanted;
        Files expected;
    };

    const std::vector<Case> cases = {
        { "  Warm Chorus  ", { { "Warm Chorus.preset", "Warm Chorus" } } },
        { "", { { "Untitled Preset.preset", "Untitled Preset" } } },
        { "   ", { { "Untitled Preset.preset", "Untitled Preset" } } },
        { "A/B: C?", { { "AB C.preset", "A/B: C?" } } },
        { juce::String::fromUTF8 ("Ch\xc5\x93ur \xe2\x98\x83"),
          { { "Ch\xc5\x93ur \xe2\x98\x83.preset", "Ch\xc5\x93ur \xe2\x98\x83" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wanted);
        folder.deleteRecursively();

        EXPECT_TRUE (Access::savePreset (*browser, c.wanted).wasOk());
        EXPECT_EQ (savedFiles(), c.expected);
        // The current name becomes the stored name, not the typed text.
        EXPECT_EQ (Access::currentPresetName (*browser).toStdString(), c.expected.front().second);
    }
}

TEST_F (PresetSaveTest, SameFileNameIsReplacedWithoutAQuestionAndTheFactoryNameIsAUserPresetToo)
{
    // "A/B" and "AB" share AB.preset, so the second save replaces the first and the stored name
    // becomes "AB".
    EXPECT_TRUE (Access::savePreset (*browser, "A/B").wasOk());
    EXPECT_TRUE (Access::savePreset (*browser, "AB").wasOk());
    EXPECT_TRUE (Access::savePreset (*browser, "Classic Chorus").wasOk());

    EXPECT_EQ (savedFiles(), (Files { { "AB.preset", "AB" }, { "Classic Chorus.preset", "Classic Chorus" } }));
    EXPECT_EQ (Access::listFactoryPresets (*browser).size(), 1u);
    // The factory list still has one entry, and the user file named like it shows as user menu
    // item 2001, the second user entry.
    EXPECT_EQ (describeMenu (Access::buildMenu (*browser, Access::listBoth (*browser)))[6], "  2001 Classic Chorus");
}

TEST_F (PresetSaveTest, FileHoldsExactlyTheCurrentValues)
{
    setNormalised (*processor, "rate", 1.0f);
    setNormalised (*processor, "depth", 0.614f);
    // The exact normalised value must hold, or the written bytes could not equal warmChorusText.
    ASSERT_EQ (normalised (*processor, "depth"), 0.614f);

    ASSERT_TRUE (Access::savePreset (*browser, "Warm Chorus").wasOk());
    EXPECT_EQ (readText (userFile ("Warm Chorus.preset")), warmChorusText);
    EXPECT_FALSE (hasTemporaryFile (folder));
}

TEST_F (PresetSaveTest, PresetSavedByOneInstanceLoadsInAnother)
{
    // Both builds compile this code and find the folder the same way; a second processor and
    // browser stand in for the other plug-in format.
    setNormalised (*processor, "rate", 0.2718f);
    setNormalised (*processor, "depth", 0.777f);
    ASSERT_TRUE (Access::savePreset (*browser, "Shared").wasOk());

    // A fresh processor and browser list the same folder without any shared state beyond the
    // files.
    VevodoVaruProcessor otherProcessor;
    PresetBrowser otherBrowser (otherProcessor);
    const auto shown = Access::listBoth (otherBrowser);
    ASSERT_EQ (shown.user.size(), 1u);
    EXPECT_EQ (shown.user[0].name, "Shared");

    // Menu id 2000 picks the first user entry of the listing passed in and loads it into the other
    // processor.
    Access::handleMenuResult (otherBrowser, 2000, nullptr, shown);
    EXPECT_EQ (normalised (otherProcessor, "rate"), normalised (*processor, "rate"));
    EXPECT_EQ (normalised (otherProcessor, "depth"), normalised (*processor, "depth"));
    // Plain values are compared as well, so the parameter ranges agree and not just the normalised
    // values.
    EXPECT_EQ (plain (otherProcessor, "rate"), plain (*processor, "rate"));
    EXPECT_EQ (Access::currentPresetName (otherBrowser), "Shared");
}

TEST_F (PresetSaveTest, ReplacingAPresetIsOneRenameWithNoMomentWithoutIt)
{
    ASSERT_TRUE (Access::savePreset (*browser, "Same").wasOk());

    // The watch starts after the first save, so only the replacing save is recorded. Non-blocking
    // reads return -1 once the queue is empty, which ends the loop.
    const int watcher = inotify_init1 (IN_NONBLOCK);
    ASSERT_GE (watcher, 0);
    ASSERT_GE (inotify_add_watch (watcher, folder.getFullPathName().toRawUTF8(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);

    setNormalised (*processor, "depth", 0.9f);
    ASSERT_TRUE (Access::savePreset (*browser, "Same").wasOk());

    std::vector<std::pair<uint32_t, std::string>> events;
    // Each record is an inotify_event header followed by len bytes of padded name, so the buffer
    // must be aligned for the header.
    alignas (inotify_event) char buffer[8192];
    for (auto n = read (watcher, buffer, sizeof (buffer)); n > 0; n = read (watcher, buffer, sizeof (buffer)))
        for (char* p = buffer; p < buffer + n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (p);
            events.emplace_back (event->mask, event->len > 0 ? std::string (event->name) : std::string());
            p += sizeof (inotify_event) + event->len;
        }
    close (watcher);

    // Exactly three events: the temporary file is created, then renamed onto Same.preset. No
    // IN_DELETE occurs, so the old file exists until the rename replaces it.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].first, (uint32_t) IN_CREATE);
    EXPECT_EQ (events[0].second.rfind ("saving_", 0), 0u);
    // "saving_" (7) plus 32 characters plus ".preset" (7) gives 46 characters.
    EXPECT_EQ (events[0].second.size(), std::string ("saving_").size() + 32 + std::string (".preset").size());
    EXPECT_EQ (events[1], std::make_pair ((uint32_t) IN_MOVED_FROM, events[0].second));
    EXPECT_EQ (events[2], std::make_pair ((uint32_t) IN_MOVED_TO, std::string ("Same.preset")));

    EXPECT_FLOAT_EQ (parse (readText (userFile ("Same.preset"))).depth, 0.9f);
}

TEST_F (PresetSaveTest, FullDiskKeepsTheOldPresetAndTheName)
{
    prepareOldPreset();

    // No byte fits, then a write cut short without an error code.
    for (const rlim_t limit : { rlim_t (0), rlim_t (40) })
    {
        SCOPED_TRACE (limit);
        // The outcome is kept outside the inner scope, so the limit is lifted before the checks
        // read and list files.
        juce::Result outcome = juce::Result::ok();
        {
            ScopedFileSizeLimit fullDisk (limit);
            outcome = Access::savePreset (*browser, "Keep");
        }

        expectOldPresetKept (outcome);
        EXPECT_TRUE (outcome.getErrorMessage().isNotEmpty());
    }
}

TEST_F (PresetSaveTest, ReadOnlyFolderKeepsTheOldPresetAndTheName)
{
    prepareOldPreset();

    // Write permission is removed from the folder before the save, while the old preset stays
    // readable.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    juce::Result outcome = juce::Result::ok();
    {
        // The override capabilities are dropped, so even a privileged process meets the folder's
        // permission bits.
        ScopedCapabilityDrop asPlainUser ({ CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER });

        // If a probe file can still be created, the restriction did not take hold. The mode is
        // restored so the fixture can clean up, and the test is skipped.
        if (userFile ("probe").create().wasOk())
        {
            userFile ("probe").deleteFile();
            chmod (folder.getFullPathName().toRawUTF8(), 0755);
            GTEST_SKIP() << "this user can write into read-only folders";
        }

        outcome = Access::savePreset (*browser, "Keep");
    }
    // The mode is restored before the checks, so the folder can be listed and later removed.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);

    expectOldPresetKept (outcome);
    EXPECT_EQ (outcome.getErrorMessage(), "Permission denied");
}

TEST_F (PresetSaveTest, TargetThatCannotBeReplacedStaysAndTheTemporaryFileGoes)
{
    // Changing file owners needs root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the files to another user";

    prepareOldPreset();

    // A shared folder with the sticky bit where the preset belongs to someone else: a new file
    // can be made, the old one cannot be removed or replaced.
    const auto path = folder.getFullPathName();
    // The folder and the preset are given to another owner. The folder gets the sticky bit and
    // write for all: a new file can be created, but the other owner's file cannot be removed or
    // renamed over.
    ASSERT_EQ (chown (path.toRawUTF8(), 65534, 65534), 0);
    ASSERT_EQ (chmod (path.toRawUTF8(), 01777), 0);
    ASSERT_EQ (chown (userFile ("Keep.preset").getFullPathName().toRawUTF8(), 65534, 65534), 0);

    juce::Result outcome = juce::Result::ok();
    {
        // Only CAP_FOWNER is dropped, so the sticky-bit rule applies to this process and the final
        // rename fails.
        ScopedCapabilityDrop asPlainUser ({ CAP_FOWNER });
        outcome = Access::savePreset (*browser, "Keep");
    }
    chmod (path.toRawUTF8(), 0755);

    expectOldPresetKept (outcome);
    EXPECT_EQ (outcome.getErrorMessage(), "Operation not permitted");
}

TEST_F (PresetSaveTest, FolderOrTargetInTheWayFailsWithoutLeftovers)
{
    // A folder standing where the preset file would go is never replaced.
    writeText (userFile ("Dir.preset").getChildFile ("inside.txt"), "x");
    // A directory named Dir.preset, holding a file, sits where the preset would go.
    const auto outcome = Access::savePreset (*browser, "Dir");
    EXPECT_TRUE (outcome.failed());
    EXPECT_TRUE (userFile ("Dir.preset").getChildFile ("inside.txt").existsAsFile());
    // Nothing else was left behind, and the current name stays empty.
    EXPECT_EQ (fileNames (folder), (Lines { "Dir.preset" }));
    EXPECT_EQ (Access::currentPresetName (*browser), "");

    // A file where the preset folder should be: nothing can be written at all.
    folder.deleteRecursively();
    // The folder path now holds a plain file, so no preset can be written anywhere under it.
    writeText (folder, "in the way");
    EXPECT_TRUE (Access::savePreset (*browser, "Nowhere").failed());
    EXPECT_EQ (readText (folder), "in the way");
    folder.deleteFile();
}

// 140 two-byte characters take 280 bytes, too long for a 255-byte file name. The file name is cut,
// but the stored name keeps all 140 characters.
TEST_F (PresetSaveTest, LongNonLatinNameIsSaved)
{
    const auto name = juce::String::fromUTF8 (juce::String::repeatedString ("\xd0\x96", 140).toRawUTF8());
    ASSERT_TRUE (Access::savePreset (*browser, name).wasOk());

    const auto files = savedFiles();
    ASSERT_EQ (files.size(), 1u);
    EXPECT_EQ (juce::String::fromUTF8 (files[0].second.c_str()), name);
}

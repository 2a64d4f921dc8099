/*
 * Checks AtomicFileWriter's save and read helpers against real files. writeText builds the new
 * content in a hidden sibling named "." plus the target's name, a dot, one to sixteen lowercase
 * hex digits and ".tmp", then moves it over the target. A save that fails leaves the old target
 * and removes its scratch file. A save also deletes old scratch files of the same target and
 * leaves every other file alone. readToEnd and readWholeFile read streams and files up to a byte
 * limit. Each test gets a new, empty folder from SetUp, and TearDown deletes it.
 */
#include "services/AtomicFileWriter.h"

#include <gtest/gtest.h>

using tamsel::AtomicFileWriter;

namespace
{
    // Gives each test a folder that no earlier run or other test is using, so listings hold only
    // what the test made.
    class AtomicFileWriterFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // With false as the last argument, getNonexistentChildFile appends a plain number when
            // "ornvesk-atomic" already exists, so leftovers from an aborted run do not leak into
            // this test.
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .getNonexistentChildFile ("ornvesk-atomic", "", false);
            folder.createDirectory();
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Lists only the folder's direct children, hidden dot files included, so the tests can see
        // leftover scratch files next to the target.
        juce::StringArray folderContents() const
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());
            // Sorting makes the joined string independent of the order the file system lists
            // entries in, and dot-prefixed scratch names sort first.
            names.sort (true);
            return names;
        }

        juce::File folder;
    };
}

TEST_F (AtomicFileWriterFiles, WritesNewAndReplacesExistingFilesWhole)
{
    const auto target = folder.getChildFile ("settings.json");

    // The first content is longer than the second, so leftover bytes would show if the file were
    // overwritten in place instead of replaced whole.
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"a\": 1, \"long\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}"));
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"a\": 2}"));

    EXPECT_EQ (target.loadFileAsString(), "{\"a\": 2}");
    // Only the target may remain: the scratch file was moved or removed.
    EXPECT_EQ (folderContents().joinIntoString (","), "settings.json");
}

TEST_F (AtomicFileWriterFiles, LineEndsAsWrittenOrCrLf)
{
    const auto target = folder.getChildFile ("info.txt");

    // Without a LineEnds argument the text is written byte for byte, so mixed LF and CR LF survive
    // unchanged.
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "a\nb\r\nc\n"));
    EXPECT_EQ (target.loadFileAsString(), "a\nb\r\nc\n");

    // With crlf each bare LF gains a CR and an existing CR LF is not doubled: "a\nb\r\nc\n"
    // becomes "a\r\nb\r\nc\r\n".
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "a\nb\r\nc\n", AtomicFileWriter::LineEnds::crlf));
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb\r\nc\r\n");

    // UTF-8 without a byte-order mark.
    ASSERT_TRUE (AtomicFileWriter::writeText (target, juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e")));
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
    // Seven bytes means the UTF-8 text alone: three one-byte letters plus two two-byte sequences.
    // A byte-order mark would add three bytes and make ten.
    EXPECT_EQ (bytes.getSize(), 7u);
}

TEST_F (AtomicFileWriterFiles, LeftoverScratchFilesNeverReachTheTarget)
{
    const auto target = folder.getChildFile ("calibration.json");
    // Neither file matches the writer's exact pattern for this target in a way that lets it touch
    // them: the first has no leading dot or number, and the second was just written, so it is not
    // old enough to count as stale.
    folder.getChildFile ("calibration.json.tmp").replaceWithText ("{\"source\": 1, \"level\": 40.0, \"dev");
    folder.getChildFile (".calibration.json.1234abcd.tmp").replaceWithText ("garbage");

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"source\": 0}"));

    EXPECT_EQ (target.loadFileAsString(), "{\"source\": 0}");
    EXPECT_EQ (folderContents().joinIntoString (","), ".calibration.json.1234abcd.tmp,calibration.json,calibration.json.tmp");
}

TEST_F (AtomicFileWriterFiles, ScratchNamesAreFreshHiddenSiblings)
{
    const auto target = folder.getChildFile ("first_run.json");
    // makeScratchSibling only picks a name. Creating a on disk lets the test check that a second
    // request gives a different name that does not exist yet.
    const auto a = AtomicFileWriter::makeScratchSibling (target);
    a.create();
    const auto b = AtomicFileWriter::makeScratchSibling (target);

    EXPECT_EQ (a.getParentDirectory(), folder);
    EXPECT_TRUE (a.getFileName().startsWith (".first_run.json."));
    EXPECT_TRUE (a.getFileName().endsWith (".tmp"));
    EXPECT_NE (a, b);
    EXPECT_FALSE (b.exists());
}

TEST_F (AtomicFileWriterFiles, FailuresLeaveTheTargetAndNoScratchFile)
{
    // The target is a folder: the move fails.
    const auto folderTarget = folder.getChildFile ("first_run.json");
    // A folder sits where the file should go, so the final move cannot replace it and writeText
    // must report false.
    folderTarget.createDirectory();
    EXPECT_FALSE (AtomicFileWriter::writeText (folderTarget, "{\"autoCalibrateAsked\": true}"));
    EXPECT_TRUE (folderTarget.isDirectory());

    // The target's folder does not exist: nothing can be opened.
    EXPECT_FALSE (AtomicFileWriter::writeText (folder.getChildFile ("missing").getChildFile ("x.json"), "{}"));

    // Neither failure leaves a scratch file behind, and the missing parent folder was not created.
    EXPECT_EQ (folderContents().joinIntoString (","), "first_run.json");
}

TEST_F (AtomicFileWriterFiles, ScratchNamesAreRecognisedExactly)
{
    const auto target = folder.getChildFile ("calibration.json");
    // Twenty fresh names all pass the recogniser, so the generated number always fits the
    // recognised form.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE (AtomicFileWriter::isScratchNameFor (target, AtomicFileWriter::makeScratchSibling (target).getFileName()));

    struct Case
    {
        const char* name;
        bool ours;
    };
    // Only a leading dot, the exact target name, one to sixteen lowercase hex digits and a
    // lowercase ".tmp" at the very end are accepted. Uppercase, empty, too-long or non-hex
    // numbers, other suffixes, other targets and names without the dot are all rejected.
    const Case cases[] = {
        { ".calibration.json.0.tmp", true },
        { ".calibration.json.ffffffffffffffff.tmp", true },
        { ".calibration.json.1ffffffffffffffff.tmp", false }, // longer than any 64-bit number
        { ".calibration.json..tmp", false },
        { ".calibration.json.ABCD.tmp", false },
        { ".calibration.json.12g4.tmp", false },
        { ".calibration.json.1234.tmp.bak", false },
        { ".calibration.json.1234.TMP", false },
        { "calibration.json.1234.tmp", false },
        { "calibration.json.tmp", false },
        { ".calibration.json.tmp", false },
        { ".first_run.json.1234.tmp", false },
        { ".xcalibration.json.1234.tmp", false },
        { "calibration.json", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AtomicFileWriter::isScratchNameFor (target, c.name), c.ours) << c.name;
}

TEST_F (AtomicFileWriterFiles, SavingRemovesStaleScratchFilesOfThatTargetOnly)
{
    const auto target = folder.getChildFile ("calibration.json");
    // Ninety seconds back is old enough for a save to treat a scratch file as left by a killed
    // save. Files keeping the current time count as another writer's work in progress.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (90);

    const auto makeFile = [&] (const char* name, bool isOld)
    {
        const auto f = folder.getChildFile (name);
        ASSERT_TRUE (f.replaceWithText ("left over"));
        if (isOld)
        {
            ASSERT_TRUE (f.setLastModificationTime (old));
        }
    };
    makeFile (".calibration.json.1234abcd.tmp", true);   // a killed save: removed
    makeFile (".calibration.json.ffffffff0000.tmp", true);
    makeFile (".calibration.json.5678.tmp", false);      // another writer at work: kept
    makeFile (".first_run.json.1234abcd.tmp", true);     // another target's: kept
    makeFile (".calibration.json.notours.tmp", true);
    makeFile ("calibration.json.tmp", true);
    // A folder with a valid scratch name, even an old one, is kept: only regular files are
    // removed.
    const auto folderOfThatName = folder.getChildFile (".calibration.json.abc.tmp");
    ASSERT_TRUE (folderOfThatName.createDirectory());
    ASSERT_TRUE (folderOfThatName.setLastModificationTime (old));

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{}"));

    // The survivors are the fresh scratch file, the folder, the names that do not match this
    // target's pattern, and the target itself.
    EXPECT_EQ (folderContents().joinIntoString (","),
               ".calibration.json.5678.tmp,.calibration.json.abc.tmp,.calibration.json.notours.tmp,"
               ".first_run.json.1234abcd.tmp,calibration.json,calibration.json.tmp");
}

// A save replaces the file with a shorter one after a reader opened it: the reader still gets the
// version it opened, whole.
TEST_F (AtomicFileWriterFiles, AFileReplacedWhileOpenIsReadWhole)
{
    const auto target = folder.getChildFile ("calibration.json");
    const std::string longer = R"({"source": 1, "level": 18.5, "device": "A device with a rather long name"})";
    const std::string shorter = R"({"source": 1, "level": 18.5, "device": "B"})";
    ASSERT_TRUE (AtomicFileWriter::writeText (target, longer));

    // The stream is opened on the longer version before the next save, and the following reads
    // show it keeps seeing that version because the save swaps in a new file rather than rewriting
    // the open one.
    juce::FileInputStream in (target);
    ASSERT_TRUE (in.openedOk());
    ASSERT_TRUE (AtomicFileWriter::writeText (target, shorter));

    std::string content;
    // The 1 << 20 byte limit (1 MiB) is far above the content size, so only a failed read could
    // fail this.
    ASSERT_TRUE (AtomicFileWriter::readToEnd (in, content, 1 << 20));
    EXPECT_EQ (content, longer);

    ASSERT_TRUE (AtomicFileWriter::readWholeFile (target, content, 1 << 20));
    EXPECT_EQ (content, shorter);
}

TEST_F (AtomicFileWriterFiles, ReadingWholeFilesFailsOnlyWhenItMust)
{
    const auto file = folder.getChildFile ("data.bin");
    // Starting with "stale" shows that a successful read of an empty file replaces the string's
    // content rather than appending to it.
    std::string content = "stale";

    EXPECT_FALSE (AtomicFileWriter::readWholeFile (file, content, 100)); // missing
    // A folder path fails like a missing file.
    EXPECT_FALSE (AtomicFileWriter::readWholeFile (folder, content, 100)); // a folder

    ASSERT_TRUE (file.create());
    EXPECT_TRUE (AtomicFileWriter::readWholeFile (file, content, 100));
    EXPECT_EQ (content, "");

    // Larger than one read, with zero bytes inside.
    std::string bytes (10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char> (i * 7);
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    EXPECT_TRUE (AtomicFileWriter::readWholeFile (file, content, 10000));
    EXPECT_EQ (content, bytes);
    // The limit is inclusive: 10000 bytes pass a limit of 10000 but fail a limit of 9999.
    EXPECT_FALSE (AtomicFileWriter::readWholeFile (file, content, 9999));
}

#include "services/AtomicFileWriter.h"

#include <gtest/gtest.h>

using tamsel::AtomicFileWriter;

namespace
{
    class AtomicFileWriterFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .getNonexistentChildFile ("ornvesk-atomic", "", false);
            folder.createDirectory();
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::StringArray folderContents() const
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());
            names.sort (true);
            return names;
        }

        juce::File folder;
    };
}

TEST_F (AtomicFileWriterFiles, WritesNewAndReplacesExistingFilesWhole)
{
    const auto target = folder.getChildFile ("settings.json");

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"a\": 1, \"long\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}"));
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"a\": 2}"));

    EXPECT_EQ (target.loadFileAsString(), "{\"a\": 2}");
    EXPECT_EQ (folderContents().joinIntoString (","), "settings.json");
}

TEST_F (AtomicFileWriterFiles, LineEndsAsWrittenOrCrLf)
{
    const auto target = folder.getChildFile ("info.txt");

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "a\nb\r\nc\n"));
    EXPECT_EQ (target.loadFileAsString(), "a\nb\r\nc\n");

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "a\nb\r\nc\n", AtomicFileWriter::LineEnds::crlf));
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb\r\nc\r\n");

    // UTF-8 without a byte-order mark.
    ASSERT_TRUE (AtomicFileWriter::writeText (target, juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e")));
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_EQ (bytes.getSize(), 7u);
}

TEST_F (AtomicFileWriterFiles, LeftoverScratchFilesNeverReachTheTarget)
{
    const auto target = folder.getChildFile ("calibration.json");
    folder.getChildFile ("calibration.json.tmp").replaceWithText ("{\"source\": 1, \"level\": 40.0, \"dev");
    folder.getChildFile (".calibration.json.1234abcd.tmp").replaceWithText ("garbage");

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "{\"source\": 0}"));

    EXPECT_EQ (target.loadFileAsString(), "{\"source\": 0}");
    EXPECT_EQ (folderContents().joinIntoString (","), ".calibration.json.1234abcd.tmp,calibration.json,calibration.json.tmp");
}

TEST_F (AtomicFileWriterFiles, ScratchNamesAreFreshHiddenSiblings)
{
    const auto target = folder.getChildFile ("first_run.json");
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
    folderTarget.createDirectory();
    EXPECT_FALSE (AtomicFileWriter::writeText (folderTarget, "{\"autoCalibrateAsked\": true}"));
    EXPECT_TRUE (folderTarget.isDirectory());

    // The target's folder does not exist: nothing can be opened.
    EXPECT_FALSE (AtomicFileWriter::writeText (folder.getChildFile ("missing").getChildFile ("x.json"), "{}"));

    EXPECT_EQ (folderContents().joinIntoString (","), "first_run.json");
}

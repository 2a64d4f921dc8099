/*
 * Tests how the processor reads, writes and cleans up its calibration settings file and its
 * first-run marker in the product folder of the application data. The fixture deletes that folder
 * before and after every test, so each test starts with no folder and no files. Its helpers write
 * exact bytes to the calibration file, read the two calibration parameters back, and set them in
 * their plain units. The tests cover clamping or rejecting whatever a file holds, the one-line
 * save format, round trips between instances, leftover and scratch files, an unwritable folder,
 * and a load racing a save from another thread.
 */
#include "engine/VevodoVaruProcessor.h"
#include "platform/Platform.h"
#include "services/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string_view>
#include <thread>

using vevodovaru::VevodoVaruProcessor;

namespace
{
    class SettingsFiles : public ::testing::Test
    {
    protected:
        // The test program's HOME is a fresh temporary folder, so this is never the real user's.
        const juce::File settingsFolder = tamsel::platform::getRoamingAppDataFolder().getChildFile ("Orn-Vesk");
        // The exact paths the processor must report, checked in the first test and used by every
        // other test to set up or inspect files.
        const juce::File calibrationFile = settingsFolder.getChildFile ("calibration.json");
        const juce::File firstRunFile = settingsFolder.getChildFile ("first_run.json");

        // Deleting in both places keeps a failed test's files from reaching the next test.
        void SetUp() override    { settingsFolder.deleteRecursively(); }
        void TearDown() override { settingsFolder.deleteRecursively(); }

        // The exact bytes, with no conversion on the way.
        void writeCalibrationFile (std::string_view bytes)
        {
            // The stream cannot create missing folders, so the folder must exist first.
            settingsFolder.createDirectory();
            // The file is deleted first because an output stream opened on an existing file writes
            // after its old contents. Without this, the file would hold more than the given bytes.
            calibrationFile.deleteFile();
            juce::FileOutputStream out (calibrationFile);
            // A fatal assertion here ends only this helper, not the test that called it.
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.write (bytes.data(), bytes.size()));
        }

        // Raw parameter values are floats, so the source choice is rounded to compare it as an
        // integer.
        static int source (VevodoVaruProcessor& p)  { return juce::roundToInt (p.parameters.getRawParameterValue ("calibrationSource")->load()); }
        static float level (VevodoVaruProcessor& p) { return p.parameters.getRawParameterValue ("calibrationLevel")->load(); }

        // Takes a value in the parameter's own units, such as 18.5 dBu, and stores its normalised
        // 0..1 form with host notification, as an automation change would.
        static void setPlain (VevodoVaruProcessor& p, const char* id, float plain)
        {
            auto* param = p.parameters.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (plain));
        }

        // Lists names only, one level deep and including folders. They are sorted without regard
        // to case, so the joined string is the same whatever order the file system returns, with
        // the dot-prefixed names first.
        juce::StringArray folderContents() const
        {
            juce::StringArray names;
            for (const auto& f : settingsFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());
            names.sort (true);
            return names;
        }
    };
}

TEST_F (SettingsFiles, FilesLiveInTheProductFolderOfTheApplicationData)
{
    VevodoVaruProcessor p;
    // A default-constructed processor must already know both locations, before any load or save.
    EXPECT_EQ (p.getCalibrationFile(), calibrationFile);
    EXPECT_EQ (p.getFirstRunFile(), firstRunFile);
}

TEST_F (SettingsFiles, LoadingAppliesClampedValuesOrNothing)
{
    // The expected values tell a rejected file from a partial one. A rejected file leaves the
    // defaults: source 0, level 12.2 and no device. A parsed object with a member missing still
    // applies a value, so {"source": 1, "device": "Z"} gives level 0.0, not 12.2.
    struct LoadCase
    {
        const char* name;
        std::string content;
        int source;
        float level;
        // The expected device name, empty when none is applied.
        const char* device;
    };

    // Line at 12.2 dBu with no device name are the parameters' defaults: "nothing applied".
    const LoadCase cases[] = {
        { "complete file", R"({"source": 1, "level": 18.5, "device": "X"})", 1, 18.5f, "X" },
        { "source above the range", R"({"source": 5, "level": 18.5, "device": "X"})", 1, 18.5f, "X" },
        { "source below the range", R"({"source": -3, "level": 18.5, "device": "X"})", 0, 18.5f, "X" },
        { "level above the range", R"({"source": 1, "level": 100, "device": ""})", 1, 40.0f, "" },
        { "level below the range", R"({"source": 1, "level": -50, "device": ""})", 1, -20.0f, "" },
        { "level snapped to the step", R"({"source": 1, "level": 18.57, "device": "Y"})", 1, 18.6f, "Y" },
        { "no level", R"({"source": 1, "device": "Z"})", 1, 0.0f, "Z" },
        { "no source", R"({"level": 30.0, "device": "Z"})", 0, 30.0f, "Z" },
        { "empty object", R"({})", 0, 0.0f, "" },
        { "source as text", R"({"source": "1", "level": 10})", 1, 10.0f, "" },
        { "fractional source", R"({"source": 1.7, "level": 10})", 1, 10.0f, "" },
        { "huge source", R"({"source": 1e300, "level": 10})", 1, 10.0f, "" },
        { "huge negative source", R"({"source": -1e300, "level": 10})", 0, 10.0f, "" },
        { "level that is no number", R"({"source": 1, "level": 1e999, "device": "X"})", 0, 12.2f, "" },
        { "array", R"([{"source": 1, "level": 18.5, "device": "X"}])", 0, 12.2f, "" },
        { "not JSON", "source=1 level=18.5", 0, 12.2f, "" },
        { "truncated JSON", R"({"source": 1, "level": 18.5, "dev)", 0, 12.2f, "" },
        { "empty file", "", 0, 12.2f, "" },
        // Found by fuzzing: beyond every integer type (the framework's parser overflowed).
        { "source beyond every integer type", R"({"source": 99999999999999999999})", 1, 0.0f, "" },
        { "source below every integer type", R"({"source": -99999999999999999999, "level": 10})", 0, 10.0f, "" },
        { "source beyond int", R"({"source": 3000000000, "level": 10})", 1, 10.0f, "" },
        { "source as text beyond int", R"({"source": "99999999999999999999", "level": 10})", 1, 10.0f, "" },
        { "source as text below int", R"({"source": "-2147483649", "level": 10})", 0, 10.0f, "" },
        { "source as text with a leading integer", R"({"source": " 1 [DI]", "level": 10})", 1, 10.0f, "" },
        { "source as text without one", R"({"source": "DI", "level": 10})", 0, 10.0f, "" },
        { "source true", R"({"source": true, "level": 10})", 1, 10.0f, "" },
        { "source null", R"({"source": null, "level": 10})", 0, 10.0f, "" },
        { "level as text", R"({"source": 1, "level": "18.5"})", 1, 18.5f, "" },
        { "level as text with a unit", R"({"source": 1, "level": " -7.3 dBu"})", 1, -7.3f, "" },
        { "level as text without a number", R"({"source": 1, "level": "loud"})", 1, 0.0f, "" },
        { "level as text beyond every double", R"({"source": 1, "level": "1e99999999999", "device": "X"})", 0, 12.2f, "" },
        { "level as text tiny", R"({"source": 1, "level": "1e-99999999999"})", 1, 0.0f, "" },
        { "level as text that is no number", R"({"source": 1, "level": "nan", "device": "X"})", 0, 12.2f, "" },
        { "level true", R"({"source": 1, "level": true})", 1, 1.0f, "" },
        { "level as an object", R"({"source": 1, "level": {"dBu": 18.5}})", 1, 0.0f, "" },
        { "device as a whole number", R"({"source": 1, "level": 10, "device": 5})", 1, 10.0f, "5" },
        { "device as a fraction", R"({"source": 1, "level": 10, "device": 2.5})", 1, 10.0f, "2.5" },
        { "device as an array", R"({"source": 1, "level": 10, "device": ["X"]})", 1, 10.0f, "" },
        { "device null", R"({"source": 1, "level": 10, "device": null})", 1, 10.0f, "" },
        { "byte-order mark", "\xEF\xBB\xBF{\"source\": 1, \"level\": 18.5, \"device\": \"X\"}", 1, 18.5f, "X" },
        { "device that is no valid UTF-8", "{\"source\": 1, \"level\": 18.5, \"device\": \"\xFF\"}", 0, 12.2f, "" },
        { "text after the object", R"({"source": 1, "level": 18.5} x)", 0, 12.2f, "" },
        { "deep nesting inside the object",
          R"({"extra": )" + std::string (200000, '[') + std::string (200000, ']') + R"(, "source": 1, "level": 18.5})", 1, 18.5f, "" },
        { "deep nesting, never closed", std::string (500000, '['), 0, 12.2f, "" },
        // Far larger than any file the plug-in writes: not read at all.
        { "beyond a megabyte", R"({"source": 1, "level": 18.5, "device": ")" + std::string (2 << 20, 'x') + R"("})", 0, 12.2f, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts with no folder, so no earlier case's file is left over.
        settingsFolder.deleteRecursively();
        // The processor is built while no file exists, so only the explicit load below can apply
        // values.
        VevodoVaruProcessor p;

        writeCalibrationFile (c.content);
        p.loadCalibrationSettings();

        EXPECT_EQ (source (p), c.source);
        // The tolerance allows for levels held as floats, such as 18.6 after snapping 18.57.
        EXPECT_NEAR (level (p), c.level, 1.0e-4f);
        EXPECT_EQ (p.lastCalibratedDeviceName, juce::String (c.device));
    }
}

TEST_F (SettingsFiles, MissingFileOrFolderChangesNothing)
{
    VevodoVaruProcessor p;
    p.loadCalibrationSettings();
    EXPECT_EQ (source (p), 0);
    EXPECT_NEAR (level (p), 12.2f, 1.0e-4f);

    // A folder at the file's path must be treated like a missing file.
    calibrationFile.createDirectory(); // a folder in the file's place
    p.loadCalibrationSettings();
    EXPECT_EQ (source (p), 0);
    // The device name stays empty after both attempts.
    EXPECT_TRUE (p.lastCalibratedDeviceName.isEmpty());
}

TEST_F (SettingsFiles, NewInstanceStartsWithTheSavedCalibration)
{
    // The file is written before the processor exists, so the constructor's own load is what the
    // checks below observe.
    writeCalibrationFile (R"({"source": 1, "level": 18.57, "device": "X"})");
    const auto before = calibrationFile.getLastModificationTime();

    VevodoVaruProcessor p;

    EXPECT_EQ (source (p), 1);
    // 18.57 in the file comes out snapped to 18.6.
    EXPECT_NEAR (level (p), 18.6f, 1.0e-4f);
    EXPECT_EQ (p.lastCalibratedDeviceName, "X");

    // Loading never rewrites the file.
    EXPECT_EQ (calibrationFile.loadFileAsString(), R"({"source": 1, "level": 18.57, "device": "X"})");
    // An unchanged modification time shows the file was not rewritten, not even with identical
    // text.
    EXPECT_EQ (calibrationFile.getLastModificationTime(), before);
}

TEST_F (SettingsFiles, SaveWritesOneLineWithTheMembersInOrder)
{
    VevodoVaruProcessor p;
    setPlain (p, "calibrationSource", 1.0f);
    setPlain (p, "calibrationLevel", 18.5f);
    p.lastCalibratedDeviceName = "X";

    p.saveCalibrationSettings();

    EXPECT_EQ (calibrationFile.loadFileAsString(), R"({"source": 1, "level": 18.5, "device": "X"})");
    // SetUp removed the folder, so the save had to create it, and no scratch file may be left
    // beside the result.
    EXPECT_EQ (folderContents().joinIntoString (","), "calibration.json"); // the first save made the folder
}

TEST_F (SettingsFiles, SavedLevelIsTheSinglePrecisionValueWidened)
{
    VevodoVaruProcessor p;
    setPlain (p, "calibrationLevel", 18.6f);
    p.saveCalibrationSettings();

    // Not the rounded decimal 18.6, but the float the parameter holds, written in full.
    const auto text = calibrationFile.loadFileAsString();
    // The float nearest 18.6 is not exactly 18.6. Written in full as a double, its text starts
    // with 18.600 and carries further digits, so a short "18.6," must not appear.
    EXPECT_TRUE (text.startsWith (R"({"source": 0, "level": 18.600)")) << text;
    EXPECT_FALSE (text.contains (R"("level": 18.6,)")) << text;

    const double saved = juce::JSON::parse (text).getProperty ("level", {});
    // Parsing the saved text and narrowing it to float must give back exactly the value the
    // parameter holds.
    EXPECT_EQ ((float) saved, level (p));
    EXPECT_NEAR (saved, (double) level (p), 1.0e-12);
}

TEST_F (SettingsFiles, SavedSettingsRoundTripIntoAnotherInstance)
{
    // The name holds escaped quotes and a multi-byte UTF-8 character, so both JSON escaping and
    // UTF-8 encoding must survive the round trip.
    const auto device = juce::String::fromUTF8 ("Focusrite \"Scarlett\" 2i2 \xe2\x80\x93 3rd Gen");

    {
        // This inner scope destroys the saving instance before the second one is built.
        VevodoVaruProcessor p;
        setPlain (p, "calibrationSource", 1.0f);
        setPlain (p, "calibrationLevel", -7.3f);
        p.lastCalibratedDeviceName = device;
        p.saveCalibrationSettings();
    }

    VevodoVaruProcessor q;
    q.loadCalibrationSettings();
    EXPECT_EQ (source (q), 1);
    EXPECT_NEAR (level (q), -7.3f, 1.0e-4f);
    EXPECT_EQ (q.lastCalibratedDeviceName, device);
}

TEST_F (SettingsFiles, StaleTemporaryFilesNeverCorruptTheSettings)
{
    settingsFolder.createDirectory();
    const auto leftover = settingsFolder.getChildFile ("calibration.json.tmp");
    // A truncated leftover under the plain ".tmp" name must be neither read nor reused as a
    // scratch file.
    leftover.replaceWithText (R"({"source": 0, "level": -20.0, "device": "interrupted sa)");

    VevodoVaruProcessor p;
    setPlain (p, "calibrationSource", 1.0f);
    setPlain (p, "calibrationLevel", 20.0f);
    p.lastCalibratedDeviceName = "Y";
    p.saveCalibrationSettings();
    // The second save has to replace an existing file, the path the first save did not take.
    p.saveCalibrationSettings();

    EXPECT_EQ (calibrationFile.loadFileAsString(), R"({"source": 1, "level": 20.0, "device": "Y"})");
    // The leftover is still present, so saving neither deletes nor overwrites a file with this
    // name.
    EXPECT_EQ (folderContents().joinIntoString (","), "calibration.json,calibration.json.tmp");

    VevodoVaruProcessor q;
    q.loadCalibrationSettings();
    EXPECT_EQ (source (q), 1);
    EXPECT_EQ (q.lastCalibratedDeviceName, "Y");
}

TEST_F (SettingsFiles, SettingsFolderThatCannotBeCreatedLeavesEverythingAlone)
{
    settingsFolder.getParentDirectory().createDirectory();
    // A plain file where the folder belongs makes it impossible to create the folder.
    ASSERT_TRUE (settingsFolder.replaceWithText ("a file where the folder should be"));

    VevodoVaruProcessor p;
    setPlain (p, "calibrationSource", 1.0f);
    p.saveCalibrationSettings();
    p.saveFirstRunFile();

    // Both saves fail without disturbing the blocking file, the parameter value or the first-run
    // state.
    EXPECT_TRUE (settingsFolder.existsAsFile());
    EXPECT_EQ (source (p), 1);
    EXPECT_TRUE (p.isFirstRun());

    // The blocking file is removed so that TearDown has only a missing folder to deal with.
    settingsFolder.deleteFile();
}

TEST_F (SettingsFiles, FirstRunIsOverOnceTheMarkerFileExists)
{
    VevodoVaruProcessor p;
    EXPECT_TRUE (p.isFirstRun()); // no folder, no file

    // Only a file marks the first run as over. A folder of that name cannot be replaced, so saving
    // the marker must fail.
    firstRunFile.createDirectory(); // a folder of that name does not count, and cannot be replaced
    EXPECT_TRUE (p.isFirstRun());
    p.saveFirstRunFile();
    EXPECT_TRUE (p.isFirstRun());
    EXPECT_EQ (folderContents().joinIntoString (","), "first_run.json"); // no scratch file left behind
    // The folder goes so that the next save can create the marker.
    firstRunFile.deleteRecursively();

    p.saveFirstRunFile();
    EXPECT_FALSE (p.isFirstRun());
    EXPECT_EQ (firstRunFile.loadFileAsString(), R"({"autoCalibrateAsked": true})");

    // Only the file's existence counts, not what it holds.
    firstRunFile.replaceWithText ("whatever it holds");
    EXPECT_FALSE (p.isFirstRun());
}

// Another instance saving while this one starts: the file is replaced by a shorter one between
// opening and reading. The reader must get one whole version, never a cut text.
TEST_F (SettingsFiles, LoadingWhileAnotherInstanceSavesGetsAWholeFile)
{
    // Both versions have source 1, so any whole file read gives source 1.
    const juce::String longer = R"({"source": 1, "level": 18.5, "device": "A device with a rather long name, 2nd generation"})";
    const juce::String shorter = R"({"source": 1, "level": 18.5, "device": "B"})";
    writeCalibrationFile (longer.toStdString());

    VevodoVaruProcessor p;
    std::atomic<bool> stop { false };
    // Alternating lengths means a reader that opened the longer file could get cut text once the
    // shorter one replaces it.
    std::thread saver ([&]
    {
        for (int i = 0; ! stop; ++i)
            tamsel::AtomicFileWriter::writeText (calibrationFile, i % 2 == 0 ? shorter : longer);
    });

    int uncalibrated = 0;
    // Many loads make it likely that some overlap a replacement.
    for (int i = 0; i < 3000; ++i)
    {
        // Resetting to 0 before each load makes a failed or partial load show up as source 0.
        setPlain (p, "calibrationSource", 0.0f);
        p.loadCalibrationSettings();
        uncalibrated += source (p) == 1 ? 0 : 1;
    }

    // The writer thread is stopped and joined before the check, so nothing writes the file after
    // the test ends.
    stop = true;
    saver.join();
    EXPECT_EQ (uncalibrated, 0);
}

TEST_F (SettingsFiles, SavingRemovesOnlyOurOwnStaleScratchFiles)
{
    settingsFolder.createDirectory();
    // Aged five minutes, these scratch files look abandoned rather than in use.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);
    for (auto name : { ".calibration.json.7f3a09c2e1.tmp", ".calibration.json.1.tmp", "calibration.json.tmp",
                       ".first_run.json.ab12.tmp", ".calibration.json.notours.tmp" })
    {
        const auto f = settingsFolder.getChildFile (name);
        ASSERT_TRUE (f.replaceWithText ("left over"));
        ASSERT_TRUE (f.setLastModificationTime (old));
    }
    // This one keeps a current modification time, as a save still in progress would have.
    settingsFolder.getChildFile (".calibration.json.c0ffee.tmp").replaceWithText ("another instance is saving");

    VevodoVaruProcessor p;
    p.saveCalibrationSettings();

    // Only the two aged ".calibration.json.<...>.tmp" files were removed. The fresh one stays, as
    // does the aged one whose middle part holds letters beyond a–f. The other file's scratch file
    // and the undotted ".tmp" name also stay.
    EXPECT_EQ (folderContents().joinIntoString (","),
               ".calibration.json.c0ffee.tmp,.calibration.json.notours.tmp,.first_run.json.ab12.tmp,"
               "calibration.json,calibration.json.tmp");
}

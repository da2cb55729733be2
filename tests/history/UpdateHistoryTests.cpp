// The history of updates in a scratch folder: where it lives, its records,
// each update's transcript, the newest transcripts kept, and a history file
// that is corrupt, huge or out of reach.
#include "UpdateHistory.h"

#include "platform/testing/ProcessControl.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Each of the three images a byte long, so that their digests are known.
FirmwareImageSet tinyImages()
{
    return FirmwareImageSet ({ juce::MemoryBlock ("a", 1), juce::MemoryBlock ("b", 1), juce::MemoryBlock ("c", 1) });
}

juce::String md5Of (const char* text)
{
    return juce::MD5 (juce::MemoryBlock (text, 1)).toHexString();
}

IdentityReply answeredIdentity()
{
    IdentityReply reply;
    reply.received = true;
    reply.tableEntry = 0;
    reply.identity = { 0x4B, 0x37, 0x01, 0x00 };
    reply.softwareRevision = { 0x01, 0x01, 0x00, 0x00 };
    return reply;
}

UpdateRecord sampleRecord (const juce::String& time = "2026-12-17T18:20:33.123Z")
{
    UpdateRecord record;
    record.time = time;
    record.program = "mivo-updater-cli";
    record.unit = { "mivo-device-sim", {}, {}, "/usr/bin/mivo-device-sim --stdio" };
    record.identity = "4B 37 01 00";
    record.deviceTableEntry = 0;
    record.softwareRevision = "01 01 00 00";
    record.imageDigests = { md5Of ("a"), md5Of ("b"), md5Of ("c") };
    record.outcome = "Firmware update completed!";
    record.exitStatus = 0;
    record.durationMs = 10150.469;
    record.transcript = "2026-12-17T18-20-33.123Z-1f.log";
    return record;
}

void expectSameRecord (const UpdateRecord& actual, const UpdateRecord& expected)
{
    EXPECT_EQ (actual.toJson(), expected.toJson());
}

class HistoryFolder : public ::testing::Test
{
protected:
    ~HistoryFolder() override { folder.getParentDirectory().deleteRecursively(); }

    static void makeWritable (const juce::File& file)
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions (file.getFullPathName().toStdString(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    juce::StringArray lines() const
    {
        return juce::StringArray::fromLines (history.getFile().loadFileAsString().trimEnd());
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-history-test"), "")
                                  .getChildFile ("mivo-updater");
    const UpdateHistory history { folder };
    const FirmwareImageSet images = tinyImages();
};
} // namespace

TEST (HistoryLocation, TheStateFolderWhenXdgStateHomeIsAnAbsolutePathElseTheOneInHome)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "the state-folder rule is Linux's; Windows keeps the history in the application-data folder";
   #endif
    const juce::File home ("/home/someone");
    const struct
    {
        const char* variable;
        const char* folder;
    } cases[] = {
        { "/var/tmp/state", "/var/tmp/state/mivo-updater" },
        { "", "/home/someone/.local/state/mivo-updater" },
        { "relative/state", "/home/someone/.local/state/mivo-updater" }, // not absolute: ignored, as the rule says
    };
    for (const auto& testCase : cases)
        EXPECT_EQ (stateFolderHistory (testCase.variable, home).getFullPathName(), testCase.folder) << testCase.variable;
}

TEST (HistoryTime, IsoUtcWithMilliseconds)
{
    const struct
    {
        juce::int64 milliseconds;
        const char* text;
    } cases[] = {
        { 0, "1970-01-01T00:00:00.000Z" },
        { 951782400000, "2000-02-29T00:00:00.000Z" }, // a leap day of a century's leap year
        { 1797531633123, "2026-12-17T18:20:33.123Z" },
        { -1, "1969-12-31T23:59:59.999Z" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ (isoUtcTime (juce::Time (testCase.milliseconds)), testCase.text) << testCase.milliseconds;
}

TEST (HistoryRecord, IsOneLineOfJsonThatReadsBackAsItWasWritten)
{
    auto record = sampleRecord();
    record.unit = { "USB MIDI \"1\"", "USB MIDI In\t1", "USB MIDI \"1\"", {} };
    record.outcome = "Time out error(4)";
    record.exitStatus = 1;
    record.firmwareIncomplete = true;
    const auto line = record.toJson();

    EXPECT_FALSE (line.containsAnyOf ("\r\n")) << line;
    EXPECT_TRUE (line.startsWith ("{\"schema\": 1, \"time\": \"2026-12-17T18:20:33.123Z\"")) << line;
    const auto readBack = UpdateRecord::fromJson (line);
    ASSERT_TRUE (readBack.has_value());
    expectSameRecord (*readBack, record);
}

// Records written before the history said how an update left the unit.
TEST (HistoryRecord, ARecordWithoutTheFirmwareFieldReadsAsLeavingItComplete)
{
    auto withField = sampleRecord();
    withField.firmwareIncomplete = true;
    const auto line = withField.toJson().replace ("\"firmware_incomplete\": true, ", "");
    ASSERT_FALSE (line.contains ("firmware_incomplete")) << line;

    const auto readBack = UpdateRecord::fromJson (line);
    ASSERT_TRUE (readBack.has_value()) << line;
    EXPECT_FALSE (readBack->firmwareIncomplete);
}

TEST (HistoryRecord, ALineThatHoldsNoRecordIsRefused)
{
    const auto good = sampleRecord().toJson();
    const char* const lines[] = {
        "", "not json", "[1, 2]", "{}", "{\"schema\": 2, \"time\": \"x\"}",
    };
    for (const auto* line : lines)
        EXPECT_FALSE (UpdateRecord::fromJson (line).has_value()) << line;
    for (const auto& damaged : { good.dropLastCharacters (10), good.replace ("\"exit_status\": 0", "\"exit_status\": \"0\""),
                                 good.replace ("\"message\"", "\"massage\"") })
        EXPECT_FALSE (UpdateRecord::fromJson (damaged).has_value()) << damaged;
}

// One update as the window or the command line records it: every message in
// its transcript, and one record naming the transcript.
TEST_F (HistoryFolder, AnUpdateLeavesItsRecordAndItsTranscript)
{
    UpdateRecorder recorder (history, "mivo-updater");
    recorder.begin ({ "Out A", "In A", "Out A", {} }, images);
    recorder.messageSent (juce::MidiMessage::midiStart());
    recorder.messageReceived (juce::MidiMessage::midiStop());
    recorder.finish (Outcome::transferError, answeredIdentity(), true);
    recorder.finish (Outcome::completed, answeredIdentity(), false); // the same update: nothing more
    recorder.messageSent (juce::MidiMessage::midiClock());    // between updates: in no transcript

    EXPECT_EQ (recorder.getProblem(), "");
    ASSERT_EQ (lines().size(), 1) << lines().joinIntoString ("\n");
    const auto record = UpdateRecord::fromJson (lines()[0]);
    ASSERT_TRUE (record.has_value());
    EXPECT_EQ (record->program, "mivo-updater");
    EXPECT_EQ (record->unit.label, "Out A");
    EXPECT_EQ (record->unit.inputPort, "In A");
    EXPECT_EQ (record->identity, "4B 37 01 00");
    EXPECT_EQ (record->deviceTableEntry, 0);
    EXPECT_EQ (record->softwareRevision, "01 01 00 00");
    EXPECT_EQ (record->imageDigests, (juce::StringArray { md5Of ("a"), md5Of ("b"), md5Of ("c") }));
    EXPECT_EQ (record->outcome, "Transfer error occurred.");
    EXPECT_EQ (record->exitStatus, 1);
    EXPECT_TRUE (record->firmwareIncomplete);
    EXPECT_GE (record->durationMs, 0.0);
    EXPECT_TRUE (juce::Time::fromISO8601 (record->time).toMilliseconds() > 0) << record->time;

    const auto transcript = history.getTranscriptFolder().getChildFile (record->transcript);
    const auto transcriptLines = juce::StringArray::fromLines (transcript.loadFileAsString().trimEnd());
    ASSERT_EQ (transcriptLines.size(), 3) << transcript.getFullPathName();
    EXPECT_EQ (transcriptLines[0] + "\n", juce::String (transcriptHeader));
    EXPECT_TRUE (transcriptLines[1].endsWith ("\tsent\tOut A\tFA\tMIDI start")) << transcriptLines[1];
    EXPECT_TRUE (transcriptLines[2].endsWith ("\treceived\tOut A\tFC\tMIDI stop")) << transcriptLines[2];
}

TEST_F (HistoryFolder, KeepsTheTranscriptsOfTheNewestTwentyUpdatesOnly)
{
    RunClock clock;
    juce::StringArray names;
    for (int update = 0; update < 25; ++update)
    {
        juce::String name, problem;
        // Out of order, a second apart: the names, not the order of making, say which are newest.
        const auto start = juce::Time (1797531633123 + ((update * 7) % 25) * 1000);
        ASSERT_NE (history.createTranscript (start, clock, name, problem), nullptr) << problem;
        EXPECT_EQ (history.finishTranscript (name), name);
        names.add (name);
    }
    ASSERT_TRUE (history.getTranscriptFolder().getChildFile ("notes.txt").replaceWithText ("mine"));

    history.removeOldTranscripts();

    names.sort (false);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (history.getTranscriptFolder().getChildFile (names[i]).existsAsFile(), i >= 5) << names[i];
    EXPECT_TRUE (history.getTranscriptFolder().getChildFile ("notes.txt").existsAsFile());
}

// More updates at once than transcripts are kept (a run of many units, or
// several programs): the first to end removes old transcripts, but none of
// an update still running. Once all have ended, the newest twenty stay, each
// written to its end.
TEST_F (HistoryFolder, NoTranscriptOfAnUpdateStillRunningIsRemoved)
{
    constexpr int updates = UpdateHistory::transcriptsKept + 5;
    std::vector<std::unique_ptr<UpdateRecorder>> recorders;
    for (int update = 0; update < updates; ++update)
    {
        recorders.push_back (std::make_unique<UpdateRecorder> (history, "mivo-updater-cli"));
        recorders.back()->begin ({ "unit " + juce::String (update), {}, {}, "sim" }, images);
        recorders.back()->messageSent (juce::MidiMessage::midiStart());
    }
    const auto transcriptFiles = [this] {
        return history.getTranscriptFolder().findChildFiles (juce::File::findFiles, false);
    };

    recorders.back()->messageReceived (juce::MidiMessage::midiStop());
    recorders.back()->finish (Outcome::completed, {}, false);
    EXPECT_EQ (transcriptFiles().size(), updates);

    for (auto& recorder : recorders)
    {
        recorder->messageReceived (juce::MidiMessage::midiStop());
        recorder->finish (Outcome::completed, {}, false);
        EXPECT_EQ (recorder->getProblem(), "");
    }
    ASSERT_EQ (lines().size(), updates);
    juce::StringArray recorded;
    for (const auto& line : lines())
        recorded.add (UpdateRecord::fromJson (line)->transcript);
    const auto kept = transcriptFiles();
    EXPECT_EQ (kept.size(), UpdateHistory::transcriptsKept);
    for (const auto& file : kept)
    {
        EXPECT_TRUE (recorded.contains (file.getFileName())) << file.getFileName();
        EXPECT_EQ (juce::StringArray::fromLines (file.loadFileAsString().trimEnd()).size(), 3) << file.getFileName();
    }
}

// A transcript whose update never ended (its program was killed) goes once
// it has not been written for a day; one written today stays.
TEST_F (HistoryFolder, TheTranscriptOfAnUpdateThatNeverEndedGoesAfterADay)
{
    RunClock clock;
    juce::StringArray names;
    for (int update = 0; update < 2; ++update)
    {
        juce::String name, problem;
        ASSERT_NE (history.createTranscript (juce::Time::getCurrentTime(), clock, name, problem), nullptr) << problem;
        names.add (name);
    }
    const auto runningFiles = [this] {
        return history.getTranscriptFolder().findChildFiles (juce::File::findFiles, false);
    };
    ASSERT_EQ (runningFiles().size(), 2);
    const auto abandoned = runningFiles()[0];
    ASSERT_TRUE (abandoned.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (25)));

    history.removeOldTranscripts();

    const auto left = runningFiles();
    ASSERT_EQ (left.size(), 1);
    EXPECT_NE (left[0], abandoned);
}

// Appends never read what is there: damaged lines cost only themselves, a
// line cut short (no line break) only itself, and the records around them
// are read.
TEST_F (HistoryFolder, CorruptLinesAreSkippedAndCountedAndAppendsGoOn)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto damaged = sampleRecord ("first").toJson().toStdString() + "\n\x01\x02 garbage\n\xff\xfe not UTF-8\n"
                         + "{\"schema\": 1}\n" + sampleRecord ("cut").toJson().dropLastCharacters (5).toStdString();
    ASSERT_TRUE (history.getFile().replaceWithData (damaged.data(), damaged.size()));
    EXPECT_EQ (history.append (sampleRecord ("appended")), "");
    EXPECT_EQ (history.append (sampleRecord ("last")), "");

    const auto tail = history.readTail();
    EXPECT_EQ (tail.problem, "");
    EXPECT_EQ (tail.skippedLines, 4);
    EXPECT_FALSE (tail.olderLeftOut);
    juce::StringArray times;
    for (const auto& record : tail.records)
        times.add (record.time);
    EXPECT_EQ (times, (juce::StringArray { "first", "appended", "last" }));
}

// 100 MB (a hole, then records): an append costs what it costs on an empty
// file, and reading shows the records in the last megabyte.
TEST_F (HistoryFolder, AHugeHistoryIsAppendedToAndReadFromItsEnd)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    constexpr juce::int64 hugeSize = 100 * 1024 * 1024;
    {
        juce::FileOutputStream stream (history.getFile());
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (stream.setPosition (hugeSize));
        stream << "\n" << sampleRecord ("old").toJson() << "\n";
    }
    EXPECT_EQ (history.append (sampleRecord ("new")), "");

    const auto tail = history.readTail();
    EXPECT_TRUE (tail.olderLeftOut);
    EXPECT_EQ (tail.skippedLines, 0);
    ASSERT_EQ (tail.records.size(), 2u);
    EXPECT_EQ (tail.records[0].time, "old");
    EXPECT_EQ (tail.records[1].time, "new");
    EXPECT_GT (history.getFile().getSize(), hugeSize);
}

// The history folder cannot be made or written (a file stands in its place,
// which stops the super-user too): the update's record is lost, said once,
// and nothing else changes.
TEST_F (HistoryFolder, AHistoryOutOfReachIsOneProblemForTheProgramToSay)
{
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    UpdateRecorder recorder (history, "mivo-updater-cli");
    recorder.begin ({ "mivo-device-sim", {}, {}, "mivo-device-sim --stdio" }, images);
    recorder.messageSent (juce::MidiMessage::midiStart());
    recorder.finish (Outcome::completed, {}, false);

    const auto problem = recorder.getProblem();
    EXPECT_TRUE (problem.startsWith ("the update history in " + folder.getFullPathName() + " was not written: "))
        << problem;
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
}

// An append opens the file for writing only: a history this program may write
// but not read still gets its record.
TEST_F (HistoryFolder, AnAppendNeverReadsTheFile)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "Windows has no permission bit that takes reading away and leaves writing";
   #endif
    if (platform::testing::runsAsSuperUser())
        GTEST_SKIP() << "permission bits do not stop the super-user";
    namespace fs = std::filesystem;
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (history.getFile().replaceWithText (sampleRecord ("first").toJson() + "\n"));
    fs::permissions (history.getFile().getFullPathName().toStdString(), fs::perms::owner_write);

    EXPECT_EQ (history.append (sampleRecord ("second")), "");
    EXPECT_NE (history.readTail().problem, "");

    makeWritable (history.getFile());
    EXPECT_EQ (history.readTail().records.size(), 2u);
}

TEST_F (HistoryFolder, AMissingHistoryIsNoProblem)
{
    const auto tail = history.readTail();
    EXPECT_TRUE (tail.missing);
    EXPECT_EQ (tail.problem, "");
    EXPECT_TRUE (tail.records.empty());
}

// The firmware column marks only the update that left the unit half-written.
TEST (HistoryTable, OneLinePerUpdateInColumns)
{
    auto fromPorts = sampleRecord ("2026-12-17T18:25:00.000Z");
    fromPorts.program = "mivo-updater";
    fromPorts.unit = { "Out A", "In A", "Out A", {} };
    fromPorts.identity = {};
    fromPorts.outcome = "Time out error(1)";
    fromPorts.durationMs = 30500.0;
    auto halfWritten = sampleRecord ("2026-12-17T18:26:00.000Z");
    halfWritten.outcome = "Time out error(4)";
    halfWritten.exitStatus = 1;
    halfWritten.firmwareIncomplete = true;
    halfWritten.durationMs = 71250.0;

    EXPECT_EQ (formatHistoryTable ({ sampleRecord(), fromPorts, halfWritten }),
               "time (UTC)                program           unit                identity               outcome                     firmware    duration\n"
               "2026-12-17T18:20:33.123Z  mivo-updater-cli  mivo-device-sim     4B 37 01 00 (entry 0)  Firmware update completed!              10.150 s\n"
               "2026-12-17T18:25:00.000Z  mivo-updater      in In A, out Out A  none                   Time out error(1)                       30.500 s\n"
               "2026-12-17T18:26:00.000Z  mivo-updater-cli  mivo-device-sim     4B 37 01 00 (entry 0)  Time out error(4)           incomplete  71.250 s\n");
}

/*
 * Keeps a log of firmware updates as lines of JSON, with a traffic transcript beside it for each
 * update, and reads the log's end back for display. When writing, UpdateRecorder::begin() opens a
 * transcript under a temporary name, the message callbacks add to it, and finish() closes and
 * renames it, appends a record and prunes old transcripts; one mutex guards the state these calls
 * share. When reading, readTail() cuts the end of the file into lines, fromJson() turns them into
 * records and formatHistoryTable() lays those out in columns. toJson() and fromJson() must agree
 * on property names, and pruning relies on transcript names that begin with isoUtcTime().
 */
#include "UpdateHistory.h"

#include "platform/FileSystem.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace
{
const char* const historyFolderName = "mivo-updater";
// How every record's line begins (toJson() writes the schema first).
const char* const recordStart = "{\"schema\":";
// After the name of a transcript whose update still runs.
const char* const runningSuffix = ".part";
// No update runs this long: a transcript left running longer was abandoned.
const juce::RelativeTime abandonedAfter = juce::RelativeTime::days (1);

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian).
struct CivilDate
{
    // month runs from 1 to 12 and day from 1 to 31, ready to print.
    int year, month, day;
};

// Counts in years that begin on 1 March, so that a leap day is the last day of its year and shifts
// no month. Day 0 shows the path: 719468 is era 4, day 135080 of it, year 369, day 306 of that
// year, month 10 from March, which comes out as 1970-01-01.
CivilDate civilDateOf (juce::int64 daysSinceEpoch)
{
    const auto days = daysSinceEpoch + 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative count is
    // moved down first: day -1 of the shifted count must fall in era -1, not 0, or dayOfEra would
    // be negative.
    const auto era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. For day 135080 that is (135080 - 92 + 3 - 0)
    // / 365 = 369.
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on have 153 days (31, 30, 31, 30, 31), and the pattern repeats. Day
    // 306 gives 1532 / 153 = 10, which is January.
    const auto monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto day = (int) (dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const auto month = (int) (monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    return { (int) (yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day };
}

// Transcripts are named by their start time, so that their names sort as their starts do.
bool isTranscriptName (const juce::String& name)
{
    // The time alone takes 24 characters, and a suffix follows it. The test keeps pruning away
    // from other .log files that someone put in the folder.
    return name.endsWith (".log") && name.length() > 24 && juce::CharacterFunctions::isDigit (name[0]);
}

juce::String unitText (const UnitConnection& unit)
{
    // Without a device program the unit is told by its two ports instead of its label.
    if (unit.deviceProgram.isNotEmpty())
        return unit.label;
    return "in " + unit.inputPort + ", out " + unit.outputPort;
}

juce::String identityText (const UpdateRecord& record)
{
    if (record.identity.isEmpty())
        return "none";
    // Entry 0 is a valid match, so the test is for negative numbers: an identity that matched
    // nothing reads "(unknown)".
    return record.identity
           + (record.deviceTableEntry >= 0 ? " (entry " + juce::String (record.deviceTableEntry) + ")" : " (unknown)");
}

// Adds what one line holds to the tail. Blank lines are passed over without being counted.
void readLine (const juce::String& line, HistoryTail& tail)
{
    if (line.trim().isEmpty())
        return;
    if (auto record = UpdateRecord::fromJson (line))
    {
        tail.records.push_back (std::move (*record));
        return;
    }
    // The line counts as skipped even when a record is rescued from its end below, because the
    // text before that record is lost.
    ++tail.skippedLines;
    // A file that ended without a line break has the next record glued to its last line.
    const auto glued = line.lastIndexOf (recordStart);
    // At 0 the whole line has just failed to parse, and -1 means no record starts in it. Quotes
    // inside JSON strings are escaped, so a record's own text cannot pass for a start.
    if (glued > 0)
        if (auto record = UpdateRecord::fromJson (line.substring (glued)))
            tail.records.push_back (std::move (*record));
}
} // namespace

juce::File stateFolderHistory (const juce::String& xdgStateHome, const juce::File& home)
{
    // An unset, empty or relative value falls back to the home folder; a relative one would make
    // the history depend on the directory the program was started in.
    const auto base = juce::File::isAbsolutePath (xdgStateHome) ? juce::File (xdgStateHome)
                                                                : home.getChildFile (".local/state");
    return base.getChildFile (historyFolderName);
}

juce::File userHistoryFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    return stateFolderHistory (juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {}),
                               juce::File::getSpecialLocation (juce::File::userHomeDirectory));
   #elif JUCE_MAC // JUCE's folder is ~/Library there; programs keep their data in its Application Support
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support").getChildFile (historyFolderName);
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (historyFolderName);
   #endif
}

juce::String isoUtcTime (juce::Time time)
{
    constexpr juce::int64 msPerDay = 24 * 60 * 60 * 1000;
    const auto ms = time.toMilliseconds();
    // Rounds down for times before 1970 too, so that msOfDay is not negative: -1 ms gives day -1
    // and 86399999 ms, printed as 1969-12-31T23:59:59.999Z.
    const auto days = (ms >= 0 ? ms : ms - msPerDay + 1) / msPerDay;
    const auto msOfDay = (int) (ms - days * msPerDay);
    const auto date = civilDateOf (days);
    // The zero padding gives years 0 to 9999 the same width of 24 characters, which makes text
    // order equal time order and is the length isTranscriptName() counts on.
    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year, date.month, date.day,
                                    msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60, msOfDay % 1000);
}

//==============================================================================
juce::String UpdateRecord::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    // Properties are written in the order they are set, so this one must stay first: readLine()
    // finds a glued record by it.
    object->setProperty ("schema", schemaVersion);
    object->setProperty ("time", time);
    object->setProperty ("program", program);
    object->setProperty ("unit", unit.label);
    object->setProperty ("input_port", unit.inputPort);
    object->setProperty ("output_port", unit.outputPort);
    object->setProperty ("device_program", unit.deviceProgram);
    object->setProperty ("identity", identity);
    object->setProperty ("device_table_entry", deviceTableEntry);
    object->setProperty ("software_revision", softwareRevision);
    juce::Array<juce::var> digests;
    for (const auto& digest : imageDigests)
        digests.add (digest);
    object->setProperty ("image_md5", digests);
    object->setProperty ("message", outcome);
    object->setProperty ("exit_status", exitStatus);
    object->setProperty ("firmware_incomplete", firmwareIncomplete);
    object->setProperty ("duration_ms", roundedMilliseconds (durationMs));
    object->setProperty ("transcript", transcript);
    // The var takes over the object that release() gives up. The argument true keeps the JSON on
    // one line, and line breaks within texts are escaped, so a record cannot spread over two
    // lines.
    return juce::JSON::toString (juce::var (object.release()), true);
}

std::optional<UpdateRecord> UpdateRecord::fromJson (const juce::String& line)
{
    juce::var object;
    // A missing schema converts to 0 and is refused like a foreign one.
    if (juce::JSON::parse (line, object).failed() || ! object.isObject() || (int) object["schema"] != schemaVersion)
        return std::nullopt;
    // These texts must be present. The other texts may be missing and are then read as empty.
    for (const auto* text : { "time", "program", "unit", "message" })
        if (! object[text].isString())
            return std::nullopt;
    // A duration written without a fraction parses as an int, so both number types are accepted.
    if (! object["exit_status"].isInt() || ! (object["duration_ms"].isDouble() || object["duration_ms"].isInt()))
        return std::nullopt;

    UpdateRecord record;
    record.time = object["time"];
    record.program = object["program"];
    // Filled by position with four strings: a changed order would still compile but mix up label
    // and ports.
    record.unit = { object["unit"], object["input_port"].toString(), object["output_port"].toString(),
                    object["device_program"].toString() };
    record.identity = object["identity"].toString();
    // The default matters: a missing property would otherwise read as 0, which is a valid entry.
    record.deviceTableEntry = object.getProperty ("device_table_entry", -1);
    record.softwareRevision = object["software_revision"].toString();
    // getArray() gives null when the property is missing or no array; the digests then stay empty.
    if (const auto* digests = object["image_md5"].getArray())
        for (const auto& digest : *digests)
            record.imageDigests.add (digest.toString());
    record.outcome = object["message"];
    record.exitStatus = object["exit_status"];
    record.firmwareIncomplete = object.getProperty ("firmware_incomplete", false); // records from before it: false
    record.durationMs = object["duration_ms"];
    record.transcript = object["transcript"].toString();
    return record;
}

//==============================================================================
UpdateHistory::UpdateHistory (juce::File f) : folder (std::move (f))
{
}

std::unique_ptr<MessageTranscript> UpdateHistory::createTranscript (juce::Time start, const RunClock& clock,
                                                                    juce::String& name, juce::String& problem) const
{
    const auto transcripts = getTranscriptFolder();
    // Creates missing parent folders as well and succeeds when the folder exists. On failure
    // `name` is left as it was.
    if (const auto created = transcripts.createDirectory(); created.failed())
    {
        problem = created.getErrorMessage();
        return nullptr;
    }
    // Colons have no place in a Windows file name; the suffix keeps apart
    // two updates that start in the same millisecond.
    name = isoUtcTime (start).replaceCharacter (':', '-') + "-"
           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".log";
    // `name` is already set if opening fails, so the caller must not take it as a sign that a file
    // exists. The file on disk is called, for example, 2026-12-17T18-20-33.123Z-1a2b3c4d.log.part.
    return MessageTranscript::open (transcripts.getChildFile (name + runningSuffix), clock, problem);
}

juce::String UpdateHistory::finishTranscript (const juce::String& name) const
{
    const auto finished = getTranscriptFolder().getChildFile (name);
    // If the move fails, the name with ".part" is returned, so that the record still points to the
    // file that is there.
    return getTranscriptFolder().getChildFile (name + runningSuffix).moveFileTo (finished) ? name : name + runningSuffix;
}

juce::String UpdateHistory::append (const UpdateRecord& record) const
{
    // Done here as well as in createTranscript(), since a record is appended even when no
    // transcript could be made.
    if (const auto created = folder.createDirectory(); created.failed())
        return created.getErrorMessage();
    // The line break goes out together with the record, so that the next append starts on a line
    // of its own.
    const auto line = record.toJson() + "\n";
    // The length is in UTF-8 bytes; a count of characters would cut off records with non-ASCII
    // port names.
    return platform::appendToRegularFile (getFile().getFullPathName().toStdString(), line.toRawUTF8(),
                                          line.getNumBytesAsUTF8());
}

void UpdateHistory::removeOldTranscripts() const
{
    juce::StringArray names;
    // The pattern does not match names ending in ".log.part", so running transcripts are neither
    // counted nor deleted here.
    for (const auto& entry : juce::RangedDirectoryIterator (getTranscriptFolder(), false, "*.log"))
        if (isTranscriptName (entry.getFile().getFileName()))
            names.add (entry.getFile().getFileName());
    names.sort (false);
    // Names sort oldest first. With 23 of them, indices 0 to 2 are deleted; with 20 or fewer the
    // bound is zero or negative and the loop does nothing.
    for (int i = 0; i < names.size() - transcriptsKept; ++i)
        getTranscriptFolder().getChildFile (names[i]).deleteFile();

    const auto abandonedBefore = juce::Time::getCurrentTime() - abandonedAfter;
    const auto running = juce::String ("*.log") + runningSuffix;
    // A transcript that could not be renamed at its end keeps the suffix and is removed by this
    // pass too. Age is taken from the last write, not from the start in the name.
    for (const auto& entry : juce::RangedDirectoryIterator (getTranscriptFolder(), false, running))
        if (isTranscriptName (entry.getFile().getFileNameWithoutExtension())
            && entry.getModificationTime() < abandonedBefore)
            entry.getFile().deleteFile();
}

HistoryTail UpdateHistory::readTail (juce::int64 maxBytes) const
{
    HistoryTail tail;
    const auto file = getFile();
    // A history that does not exist yet is reported apart from one that cannot be read: it is no
    // problem.
    if (! platform::entryExists (file.getFullPathName().toStdString()))
    {
        tail.missing = true;
        return tail;
    }
    // Only a regular file is opened: a FIFO in its place would block the open.
    if (! platform::RegularFileReader (file.getFullPathName().toStdString()).isOpen())
    {
        tail.problem = "not a readable regular file";
        return tail;
    }
    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
    {
        tail.problem = stream.getStatus().getErrorMessage();
        return tail;
    }

    const auto size = stream.getTotalLength();
    tail.olderLeftOut = size > maxBytes;
    // A file of 3,000,000 bytes read with the default limit of 1,048,576 starts at 1,951,424; a
    // shorter file starts at 0.
    stream.setPosition (juce::jmax ((juce::int64) 0, size - maxBytes));
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, maxBytes);

    const auto* const bytes = static_cast<const char*> (block.getData());
    const auto* const end = bytes + block.getSize();
    // Steps past a line break but stays at the end when none was found, so the pointer does not
    // run beyond the block.
    const auto afterBreak = [end] (const char* lineBreak) { return lineBreak == end ? end : lineBreak + 1; };
    // Split on the bytes: a NUL (a hole in the file) must not end the text.
    const auto* lineStart = bytes;
    // This line is dropped without being counted as skipped. If the part read has no line break at
    // all, no records come from it.
    if (tail.olderLeftOut) // the end of a line that began before the part read
        lineStart = afterBreak (std::find (bytes, end, '\n'));
    while (lineStart < end)
    {
        const auto* const lineEnd = std::find (lineStart, end, '\n');
        // A line can be as long as the part read, so maxBytes has to stay within the range of an
        // int.
        const auto length = (int) (lineEnd - lineStart);
        // Bytes that are not valid UTF-8 count as one skipped line, and no glued record is looked
        // for in them.
        if (juce::CharPointer_UTF8::isValidString (lineStart, length))
            readLine (juce::String::fromUTF8 (lineStart, length), tail);
        else
            ++tail.skippedLines;
        lineStart = afterBreak (lineEnd);
    }
    return tail;
}

//==============================================================================
juce::String formatHistoryTable (const std::vector<UpdateRecord>& records)
{
    // "firmware" marks a unit the update left without complete firmware, and
    // is empty for every other outcome (records from before the field too).
    std::vector<juce::StringArray> rows {
        { "time (UTC)", "program", "unit", "identity", "outcome", "firmware", "duration" }
    };
    // Line breaks in an outcome become spaces, one for one, to keep a record on its row. A
    // duration of 1530 ms is shown as "1.530 s".
    for (const auto& record : records)
        rows.push_back ({ record.time, record.program, unitText (record.unit), identityText (record),
                          record.outcome.replaceCharacters ("\r\n", "  "),
                          record.firmwareIncomplete ? "incomplete" : "",
                          juce::String (record.durationMs / 1000.0, 3) + " s" });

    // Sized by the header, so a record's row must have as many cells as it: a further cell would
    // index past the end. A new column has to be added in both places.
    std::vector<int> widths (rows.front().size(), 0);
    for (const auto& row : rows)
        for (int column = 0; column < row.size(); ++column)
            widths[(size_t) column] = juce::jmax (widths[(size_t) column], row[column].length());

    juce::String table;
    for (const auto& row : rows)
    {
        juce::String line;
        // Two spaces separate the columns: with "mivo-updater-cli" (16 characters) as the widest
        // program, that column takes 18. Padding after the last filled cell is trimmed off below.
        for (int column = 0; column < row.size(); ++column)
            line += row[column].paddedRight (' ', widths[(size_t) column] + 2);
        table += line.trimEnd() + "\n";
    }
    return table;
}

juce::String describeHistoryProblem (const UpdateHistory& history, const juce::String& problem)
{
    return "the update history in " + history.getFolder().getFullPathName() + " was not written: " + problem;
}

//==============================================================================
UpdateRecorder::UpdateRecorder (UpdateHistory h, juce::String p) : history (std::move (h)), program (std::move (p))
{
}

// Holds the lock throughout, so a message arriving meanwhile waits until the new transcript is in
// place. `problem` is not cleared: one from an earlier update remains.
void UpdateRecorder::begin (const UnitConnection& unitToRecord, const FirmwareImageSet& imagesWritten)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Restarted before the transcript is created, because the transcript is given this clock.
    clock = RunClock();
    started = juce::Time::getCurrentTime();
    unit = unitToRecord;
    // Just the address is kept, and makeRecord() reads the images through it at the end.
    images = &imagesWritten;
    recording = true;
    juce::String failure;
    transcript = history.createTranscript (started, clock, transcriptName, failure);
    if (transcript == nullptr)
    {
        // createTranscript() may have set the name before it failed; cleared, the record will name
        // no file. `recording` stays true, so the update still gets its record.
        transcriptName = {};
        keepProblem (failure);
    }
}

// The order matters: the transcript's problem is read while it exists, the file is closed before
// it is renamed, and the name it ends up with is known before the record is made.
void UpdateRecorder::finish (Outcome outcome, const IdentityReply& identity, bool firmwareIncomplete)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! recording)
        return;
    recording = false;
    if (transcript != nullptr)
    {
        keepProblem (transcript->getProblem());
        // From here on write() finds no transcript and drops late messages.
        transcript.reset();
        transcriptName = history.finishTranscript (transcriptName);
    }
    keepProblem (history.append (makeRecord (outcome, identity, firmwareIncomplete)));
    // Comes after the rename, so that this update's transcript counts among the newest ones kept.
    history.removeOldTranscripts();
}

// Called with the lock held and after begin(), which sets `images`; it takes no lock itself.
UpdateRecord UpdateRecorder::makeRecord (Outcome outcome, const IdentityReply& identity, bool firmwareIncomplete) const
{
    UpdateRecord record;
    record.time = isoUtcTime (started);
    record.program = program;
    record.unit = unit;
    // Without a reply the record keeps its defaults: empty texts and entry -1.
    if (identity.received)
    {
        record.identity = hexBytes (identity.identity.data(), identity.identity.size());
        record.deviceTableEntry = identity.tableEntry;
        record.softwareRevision = hexBytes (identity.softwareRevision.data(), identity.softwareRevision.size());
    }
    for (size_t image = 0; image < images->getImageCount(); ++image)
        record.imageDigests.add (juce::MD5 (images->get (image)).toHexString());
    record.outcome = outcomeText (outcome);
    record.exitStatus = exitStatusOf (outcome);
    record.firmwareIncomplete = firmwareIncomplete;
    // Taken after the transcript was closed and the images were hashed, so the duration includes
    // that time.
    record.durationMs = clock.millisecondsSinceStart();
    record.transcript = transcriptName;
    return record;
}

void UpdateRecorder::messageSent (const juce::MidiMessage& message)
{
    write (MessageDirection::sent, message);
}

void UpdateRecorder::messageReceived (const juce::MidiMessage& message)
{
    write (MessageDirection::received, message);
}

// The lock keeps messages from different threads from mixing and finish() from closing the
// transcript during a write. Errors are not looked at here: finish() asks the transcript for them.
void UpdateRecorder::write (MessageDirection direction, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (transcript != nullptr)
        transcript->write (direction, unit.label, message);
}

// Returns a copy made under the lock, so it can be called while an update runs.
juce::String UpdateRecorder::getProblem() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return problem;
}

// Callers hold the lock already; taking it again here would deadlock. If the transcript fails in
// begin() and the append fails in finish(), the first text is the one that stays.
void UpdateRecorder::keepProblem (const juce::String& text)
{
    if (problem.isEmpty() && text.isNotEmpty())
        problem = describeHistoryProblem (history, text);
}

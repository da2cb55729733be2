#pragma once

#include "MessageTranscript.h"
#include "Outcome.h"
#include "UpdateDriver.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The history of every update, from the window and from the command line, in
// the user's state folder:
//   history.jsonl   one JSON object per update, one per line, appended
//   transcripts/    the transcripts (the --log format) of the newest updates;
//                   one of an update still running ends in ".log.part"
// An update only ever appends to the history, in one write, and never reads
// it: a history that is huge or corrupt costs it nothing, and one that cannot
// be written costs it nothing but a warning.

// The folder of this user's history: on Linux $XDG_STATE_HOME/mivo-updater
// when XDG_STATE_HOME is an absolute path, else ~/.local/state/mivo-updater;
// on Windows mivo-updater in the user's application-data folder (%APPDATA%),
// on macOS in ~/Library/Application Support.
juce::File userHistoryFolder();
// The Linux rule alone, for the variable's value and the home folder given.
juce::File stateFolderHistory (const juce::String& xdgStateHome, const juce::File& home);

// "2026-12-17T18:20:33.123Z": a moment in ISO 8601, in UTC.
juce::String isoUtcTime (juce::Time time);

// One update: one line of history.jsonl.
struct UpdateRecord
{
    static constexpr int schemaVersion = 1;

    juce::String time;    // the start, isoUtcTime()
    juce::String program; // "mivo-updater" or "mivo-updater-cli"
    UnitConnection unit;
    juce::String identity;         // "4B 37 01 00" as --json gives it; empty: nothing answered
    int deviceTableEntry = -1;     // the entry the identity matched, -1 for none
    juce::String softwareRevision; // "01 01 00 00"
    juce::StringArray imageDigests; // the MD5 of each image as written, in load order (Main, MainInfo, Preset)
    juce::String outcome;          // the outcome's text, as the window and the command line show it
    int exitStatus = 0;            // mivo-updater-cli's exit status for it
    bool firmwareIncomplete = false; // the update left the unit without complete firmware
    double durationMs = 0.0;
    juce::String transcript; // its file name in transcripts/; empty when none was written

    // One line of JSON, without a line break.
    juce::String toJson() const;
    // The record on `line`; nothing when the line holds none (corrupt, cut
    // short, another schema).
    static std::optional<UpdateRecord> fromJson (const juce::String& line);
};

// The end of the history, as --history shows it.
struct HistoryTail
{
    std::vector<UpdateRecord> records; // oldest first
    int skippedLines = 0;              // lines that hold no record
    bool olderLeftOut = false;         // the file is longer than what was read
    bool missing = false;              // there is no history yet
    juce::String problem;              // why the file could not be read; empty when it could
};

// The files of one user's history.
class UpdateHistory
{
public:
    static constexpr int transcriptsKept = 20;
    // --history reads this much of the file's end at most.
    static constexpr juce::int64 tailBytes = 1 << 20;

    explicit UpdateHistory (juce::File folder);

    const juce::File& getFolder() const { return folder; }
    juce::File getFile() const { return folder.getChildFile ("history.jsonl"); }
    juce::File getTranscriptFolder() const { return folder.getChildFile ("transcripts"); }

    // A new, empty transcript for an update that starts at `start`, with the
    // folders it needs. `name` is the one it takes when the update has ended
    // (finishTranscript), made of that time and a random suffix; until then
    // the file has ".part" after it, so that no program removes it. Null
    // when it cannot be made; `problem` then says why.
    std::unique_ptr<MessageTranscript> createTranscript (juce::Time start, const RunClock& clock, juce::String& name,
                                                         juce::String& problem) const;
    // The transcript `name` of an update that has ended (and was closed)
    // takes that name; returns the name its file has now.
    juce::String finishTranscript (const juce::String& name) const;
    // Appends the record's line; never reads the file. Empty, or what went wrong.
    juce::String append (const UpdateRecord& record) const;
    // Removes the oldest transcripts of ended updates beyond the newest
    // transcriptsKept, and those of updates that never ended (their program
    // was killed) once they have not been written for a day. A transcript
    // still being written is never removed, whichever program writes it.
    void removeOldTranscripts() const;

    // The records in the last `maxBytes` of the file.
    HistoryTail readTail (juce::int64 maxBytes = tailBytes) const;

private:
    juce::File folder;
};

// The records as --history prints them: a header line, then one line per
// record with its time, program, unit or ports, identity, outcome, whether it
// left the unit's firmware incomplete, and duration.
juce::String formatHistoryTable (const std::vector<UpdateRecord>& records);

// The warning a program gives when the history could not be written.
juce::String describeHistoryProblem (const UpdateHistory& history, const juce::String& problem);

// One update's place in the history: its transcript while it runs, its
// record when it ends. The session reports its traffic here; begin() and
// finish() are called by the program's UpdateDriver around each update.
// Problems never reach the update: the first is kept for the program to report.
class UpdateRecorder : public MidiTrafficListener, public UpdateRecordKeeper
{
public:
    UpdateRecorder (UpdateHistory history, juce::String program);

    // An update starts: its time, what it talks to and the images it writes
    // (they must outlive finish()); its transcript is created.
    void begin (const UnitConnection& unit, const FirmwareImageSet& images) override;
    // The update ended with `outcome`, having left the unit's firmware
    // incomplete or not: its record is appended, then the oldest transcripts
    // are removed. Once per begin(); later calls do nothing.
    void finish (Outcome outcome, const IdentityReply& identity, bool firmwareIncomplete) override;

    void messageSent (const juce::MidiMessage& message) override;
    void messageReceived (const juce::MidiMessage& message) override;

    // The first thing that went wrong with the history; empty when nothing did.
    juce::String getProblem() const;

private:
    void write (MessageDirection direction, const juce::MidiMessage& message);
    void keepProblem (const juce::String& text);
    UpdateRecord makeRecord (Outcome outcome, const IdentityReply& identity, bool firmwareIncomplete) const;

    mutable std::mutex lock;
    const UpdateHistory history;
    const juce::String program;
    RunClock clock;
    juce::Time started;
    UnitConnection unit;
    const FirmwareImageSet* images = nullptr;
    std::unique_ptr<MessageTranscript> transcript;
    juce::String transcriptName;
    bool recording = false;
    juce::String problem;
};

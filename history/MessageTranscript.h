#pragma once

#include "UpdateSession.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The run's clock: every line of the transcript counts its time from one start.
class RunClock
{
public:
    double millisecondsSinceStart() const;

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// A time in milliseconds as the records give it: three decimals are all the clock is worth.
double roundedMilliseconds (double milliseconds);

// Bytes as the records show them: upper-case hex, one space between bytes ("F0 7E 00").
juce::String hexBytes (const juce::uint8* bytes, size_t count);

enum class MessageDirection
{
    sent,
    received
};

// One line of the --log transcript, fields separated by tabs:
//   t_ms  direction  unit  bytes  message
//   "12.345\tsent\tmivo-device-sim\tF0 7E 00 06 01 F7\tidentity request\n"
// The time in milliseconds since the start with three decimals, "sent" or
// "received", the unit's label, every byte of the message in upper-case hex
// (F0 and F7 of a SysEx included), and its name from CommandText.
std::string formatTranscriptLine (double milliseconds, MessageDirection direction, const juce::String& unitLabel,
                                  const juce::MidiMessage& message);

// The first line of every transcript: a comment naming the format and its fields.
extern const char* const transcriptHeader;

// A unit's label in the transcript: what names the unit in this run, with
// tabs and line breaks turned into spaces so that it stays one field.
juce::String unitLabel (const juce::String& name);
// The label of the unit behind a device program: the program's file name,
// without its folder and without Windows' ".exe" ("mivo-device-sim" for
// /usr/bin/mivo-device-sim and for C:\MIVO\mivo-device-sim.exe).
juce::String deviceProgramLabel (const std::string& program);

// A transcript file (mivo-updater-cli --log, and each update's transcript in
// the history): every MIDI message in both directions, one line each. Any
// thread may write; the lines of all units share the file and the clock.
//
// write() stamps the message's time and queues it; the transcript's own
// thread makes the line and hands it to the system in one write, unbuffered,
// in the order the messages were queued. A message the unit is sent waits
// until its line, and every line before it, is in the file, so that whatever
// ends the run (a crash, a kill, a pulled plug) leaves the file holding every
// message the unit may have seen. A reply only queues its line: it is on its
// way to the engine, which would take it late if it waited for a disk that
// stalls (one busy writing back a build, a network folder), and an echo heard
// late ends an update. A killed program may therefore lose the lines of
// replies that came in the moments after its last message went out.
//
// A sent message waits for the disk at most `longestWaitForTheDisk`; once a
// wait has run out, later messages go out without waiting until the writer
// has caught up, so that a disk that hangs slows an update by that wait once,
// never stops it.
//
// A write that fails (a full disk) never stops the run: it is kept as the
// transcript's problem, and nothing more is written, so the file has no gap,
// only an early end.
class MessageTranscript
{
public:
    // Creates or empties `file` and writes the header; a device file
    // (/dev/null) is written as it is. Null when the file cannot be opened;
    // `problem` then says why.
    static std::unique_ptr<MessageTranscript> open (const juce::File& file, const RunClock& clock,
                                                    juce::String& problem);
    // A transcript on a stream that is open and empty: the header goes first.
    static std::unique_ptr<MessageTranscript>
        writingTo (std::unique_ptr<juce::FileOutputStream> stream, const RunClock& clock,
                   std::chrono::milliseconds longestWaitForTheDisk = defaultLongestWaitForTheDisk);
    // Long enough for any disk that works, however busy; short enough that
    // one that hangs costs an update little.
    static constexpr std::chrono::milliseconds defaultLongestWaitForTheDisk { 1000 };
    // Writes every line still queued.
    ~MessageTranscript();

    void write (MessageDirection direction, const juce::String& unitLabel, const juce::MidiMessage& message);

    const juce::File& getFile() const { return stream->getFile(); }
    // Waits until every line written so far is in the file (or has failed),
    // then says why a line could not be written; empty while every line was.
    juce::String getProblem() const;

private:
    struct QueuedMessage
    {
        double milliseconds;
        MessageDirection direction;
        juce::String unitLabel;
        juce::MidiMessage message;
    };

    MessageTranscript (std::unique_ptr<juce::FileOutputStream> stream, const RunClock& clock,
                       std::chrono::milliseconds longestWaitForTheDisk);
    void waitUntilWritten (std::unique_lock<std::mutex>& guard, std::uint64_t lineNumber);
    void writeQueuedLines();
    juce::String writeLine (const std::string& line);

    mutable std::mutex lock;
    mutable std::condition_variable queueChanged;
    std::deque<QueuedMessage> queue;    // under the lock
    std::uint64_t linesQueued = 0;      // under the lock: every line ever queued
    std::uint64_t linesDone = 0;        // under the lock: of those, written (or dropped after a failure)
    bool diskBehind = false;            // under the lock: a wait ran out, and the writer has not caught up
    bool closing = false;               // under the lock
    juce::String problem;               // under the lock
    const std::unique_ptr<juce::FileOutputStream> stream; // the writer's alone once it runs
    const RunClock& clock;
    const std::chrono::milliseconds longestWaitForTheDisk;
    std::thread writer;
};

// One unit's messages, as its session reports them, in the transcript under its label.
class UnitTranscript : public MidiTrafficListener
{
public:
    UnitTranscript (MessageTranscript& transcript, const juce::String& label);

    void messageSent (const juce::MidiMessage& message) override;
    void messageReceived (const juce::MidiMessage& message) override;

private:
    MessageTranscript& transcript;
    const juce::String label;
};

// Hands every message to two listeners, in this order: a session reports to
// one, and --log and the history both want its traffic.
class BothTrafficListeners : public MidiTrafficListener
{
public:
    BothTrafficListeners (MidiTrafficListener& first, MidiTrafficListener& second);

    void messageSent (const juce::MidiMessage& message) override;
    void messageReceived (const juce::MidiMessage& message) override;

private:
    MidiTrafficListener& first;
    MidiTrafficListener& second;
};

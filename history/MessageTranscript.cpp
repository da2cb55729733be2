#include "MessageTranscript.h"

#include "CommandText.h"

#include <cmath>
#include <string>

const char* const transcriptHeader = "# mivo-updater-cli message transcript 1: t_ms\tdirection\tunit\tbytes\tmessage\n";

double RunClock::millisecondsSinceStart() const
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double roundedMilliseconds (double milliseconds)
{
    return std::round (milliseconds * 1000.0) / 1000.0;
}

namespace
{
// Two upper-case digits a byte, a space between bytes. A transcript line
// holds some twelve thousand digits a packet, so the digits are looked up and
// written in place.
void appendHex (std::string& text, const juce::uint8* bytes, size_t count)
{
    if (count == 0)
        return;
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto start = text.size();
    text.resize (start + count * 3 - 1, ' ');
    char* out = text.data() + start;
    for (size_t i = 0; i < count; ++i, out += 3)
    {
        out[0] = digits[bytes[i] >> 4];
        out[1] = digits[bytes[i] & 0x0F];
    }
}
} // namespace

juce::String hexBytes (const juce::uint8* bytes, size_t count)
{
    std::string text;
    appendHex (text, bytes, count);
    return juce::String (text);
}

std::string formatTranscriptLine (double milliseconds, MessageDirection direction, const juce::String& unitLabel,
                                  const juce::MidiMessage& message)
{
    const auto size = (size_t) message.getRawDataSize();
    std::string line;
    line.reserve (size * 3 + 128);
    line += juce::String (milliseconds, 3).toStdString();
    line += direction == MessageDirection::sent ? "\tsent\t" : "\treceived\t";
    line += unitLabel.toStdString();
    line += '\t';
    appendHex (line, message.getRawData(), size);
    line += '\t';
    line += describeMessage (message).toStdString();
    line += '\n';
    return line;
}

juce::String unitLabel (const juce::String& name)
{
    return name.replaceCharacters ("\t\r\n", "   ");
}

juce::String deviceProgramLabel (const std::string& program)
{
    const auto path = juce::String (program);
    const auto fileName = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    // Windows' .exe is left out, so that a unit has the same label on every system.
    const bool windowsProgram = fileName.endsWithIgnoreCase (".exe") && fileName.length() > 4;
    return unitLabel (windowsProgram ? fileName.dropLastCharacters (4) : fileName);
}

//==============================================================================
std::unique_ptr<MessageTranscript> MessageTranscript::open (const juce::File& file, const RunClock& clock,
                                                            juce::String& problem)
{
    // Unbuffered (a buffer of size 0): each line goes to the system in one
    // write as it is made, which a crash of this program cannot take back
    // (flush() would also wait for the disk on every message).
    // The stream starts at the file's end: only a file that holds something
    // is emptied (a device file has nothing to empty, and cannot be).
    auto stream = std::make_unique<juce::FileOutputStream> (file, 0);
    auto opened = stream->getStatus();
    if (opened.wasOk() && stream->getPosition() > 0 && stream->setPosition (0))
        opened = stream->truncate();
    if (opened.failed())
    {
        problem = opened.getErrorMessage();
        return nullptr;
    }
    return writingTo (std::move (stream), clock);
}

std::unique_ptr<MessageTranscript> MessageTranscript::writingTo (std::unique_ptr<juce::FileOutputStream> stream,
                                                                 const RunClock& clock,
                                                                 std::chrono::milliseconds longestWaitForTheDisk)
{
    return std::unique_ptr<MessageTranscript> (
        new MessageTranscript (std::move (stream), clock, longestWaitForTheDisk));
}

MessageTranscript::MessageTranscript (std::unique_ptr<juce::FileOutputStream> s, const RunClock& c,
                                      std::chrono::milliseconds longestWait)
    : stream (std::move (s)), clock (c), longestWaitForTheDisk (longestWait)
{
    problem = writeLine (transcriptHeader); // before the writer starts: no other thread can reach the stream yet
    writer = std::thread ([this] { writeQueuedLines(); });
}

MessageTranscript::~MessageTranscript()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        closing = true;
    }
    queueChanged.notify_all();
    writer.join();
}

void MessageTranscript::write (MessageDirection direction, const juce::String& label, const juce::MidiMessage& message)
{
    std::unique_lock<std::mutex> guard (lock);
    if (problem.isNotEmpty())
        return;
    // The time is read under the lock, so that the lines' times rise down the file.
    queue.push_back ({ clock.millisecondsSinceStart(), direction, label, message });
    const auto lineNumber = ++linesQueued;
    queueChanged.notify_all();
    if (direction == MessageDirection::sent)
        waitUntilWritten (guard, lineNumber);
}

// Waits until the line `lineNumber` and those before it are written, unless
// the disk is already known to be behind, or falls behind now.
void MessageTranscript::waitUntilWritten (std::unique_lock<std::mutex>& guard, std::uint64_t lineNumber)
{
    if (diskBehind)
        return;
    if (! queueChanged.wait_for (guard, longestWaitForTheDisk, [&] { return linesDone >= lineNumber; }))
        diskBehind = true;
}

juce::String MessageTranscript::getProblem() const
{
    std::unique_lock<std::mutex> guard (lock);
    queueChanged.wait (guard, [this] { return linesDone == linesQueued; });
    return problem;
}

// The writer's loop: a line at a time, in the order the messages were
// queued, until the transcript closes with nothing left to write.
void MessageTranscript::writeQueuedLines()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        queueChanged.wait (guard, [this] { return closing || ! queue.empty(); });
        if (queue.empty())
            return;
        const auto next = std::move (queue.front());
        queue.pop_front();
        if (problem.isEmpty())
        {
            guard.unlock();
            const auto failure = writeLine (
                formatTranscriptLine (next.milliseconds, next.direction, next.unitLabel, next.message));
            guard.lock();
            problem = failure;
        }
        ++linesDone;
        if (queue.empty())
            diskBehind = false;
        queueChanged.notify_all();
    }
}

// Called by the writer, or before it starts. Why the line could not be
// written; empty when it was.
juce::String MessageTranscript::writeLine (const std::string& line)
{
    if (stream->write (line.data(), line.size()))
        return {};
    return stream->getStatus().failed() ? stream->getStatus().getErrorMessage()
                                        : juce::String ("the system took only part of a line");
}

//==============================================================================
UnitTranscript::UnitTranscript (MessageTranscript& t, const juce::String& unitLabelToUse)
    : transcript (t), label (unitLabelToUse)
{
}

void UnitTranscript::messageSent (const juce::MidiMessage& message)
{
    transcript.write (MessageDirection::sent, label, message);
}

void UnitTranscript::messageReceived (const juce::MidiMessage& message)
{
    transcript.write (MessageDirection::received, label, message);
}

//==============================================================================
BothTrafficListeners::BothTrafficListeners (MidiTrafficListener& a, MidiTrafficListener& b) : first (a), second (b)
{
}

void BothTrafficListeners::messageSent (const juce::MidiMessage& message)
{
    first.messageSent (message);
    second.messageSent (message);
}

void BothTrafficListeners::messageReceived (const juce::MidiMessage& message)
{
    first.messageReceived (message);
    second.messageReceived (message);
}

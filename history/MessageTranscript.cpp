#include "MessageTranscript.h"

#include "CommandText.h"

#include <cmath>

const char* const transcriptHeader = "# mivo-updater-cli message transcript 1: t_ms\tdirection\tunit\tbytes\tmessage\n";

double RunClock::millisecondsSinceStart() const
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double roundedMilliseconds (double milliseconds)
{
    return std::round (milliseconds * 1000.0) / 1000.0;
}

juce::String hexBytes (const juce::uint8* bytes, size_t count)
{
    return juce::String::toHexString (bytes, (int) count).toUpperCase();
}

juce::String formatTranscriptLine (double milliseconds, MessageDirection direction, const juce::String& unitLabel,
                                   const juce::MidiMessage& message)
{
    const auto bytes = hexBytes (message.getRawData(), (size_t) message.getRawDataSize());
    return juce::String (milliseconds, 3) + "\t" + (direction == MessageDirection::sent ? "sent" : "received") + "\t"
           + unitLabel + "\t" + bytes + "\t" + describeMessage (message) + "\n";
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
    // Unbuffered: each line goes to the system in one write as it is made,
    // which a crash of this program cannot take back (flush() would also
    // wait for the disk on every message).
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

    std::unique_ptr<MessageTranscript> transcript (new MessageTranscript (std::move (stream), clock));
    transcript->writeLine (transcriptHeader); // no other thread can reach it yet
    return transcript;
}

MessageTranscript::MessageTranscript (std::unique_ptr<juce::FileOutputStream> s, const RunClock& c)
    : stream (std::move (s)), clock (c)
{
}

void MessageTranscript::write (MessageDirection direction, const juce::String& label, const juce::MidiMessage& message)
{
    // The time is read under the lock, so that the lines' times rise down the file.
    const std::lock_guard<std::mutex> guard (lock);
    writeLine (formatTranscriptLine (clock.millisecondsSinceStart(), direction, label, message));
}

juce::String MessageTranscript::getProblem() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return problem;
}

// Called with the lock held, or before the transcript is handed out.
void MessageTranscript::writeLine (const juce::String& line)
{
    if (problem.isNotEmpty() || stream->writeText (line, false, false, nullptr))
        return;
    problem = stream->getStatus().failed() ? stream->getStatus().getErrorMessage()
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

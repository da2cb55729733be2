#include "ConsoleUpdateReport.h"

#include "CommandText.h"
#include "MessageTranscript.h"

namespace
{
constexpr int barWidth = 30;

// A code packet also names its attempt: one packet may be sent several times
// (UpdateLimits::packetAttempts).
juce::String describeSentCommand (const ExchangeRecord& record)
{
    const auto command = readCommand (record.payload, record.length);
    const auto text = describeCommand (command);
    if (command.kind != CommandKind::codePacket)
        return text;
    // A record whose attempt is 0 prints as "attempt 1".
    return text + ", attempt " + juce::String (record.attempt + 1);
}

juce::String describeReply (const ExchangeRecord& record)
{
    // The two endings without a reply come first, since the cases below read an answer.
    if (record.timedOut)
        return "no reply (time-out)";
    if (record.stopped)
        return "stopped before a reply";
    if (isIdentityRequest (record.payload, record.length))
        return record.answeredBySupportedDevice() ? "identity of a supported device" : "identity of an unknown device";
    return "status " + juce::String (record.replyStatus);
}
} // namespace

juce::String describeExchange (const ExchangeRecord& record)
{
    return describeSentCommand (record) + ": " + describeReply (record) + ", "
           + juce::String (record.milliseconds, 1) + " ms";
}

juce::String describeIdentityReply (const IdentityReply& reply)
{
    const auto hexOrNone = [] (const juce::uint8* bytes, size_t count) {
        return count == 0 ? juce::String ("none") : hexBytes (bytes, count);
    };
    // Entry 0 is a valid match; only a negative number means none.
    const auto entry = reply.tableEntry >= 0 ? "device table entry " + juce::String (reply.tableEntry)
                                             : juce::String ("matches no device table entry");

    return "Identity: " + hexOrNone (reply.identity.data(), reply.identity.size()) + " (" + entry + ")\n"
           + "Software revision: " + hexOrNone (reply.softwareRevision.data(), reply.softwareRevision.size()) + "\n";
}

juce::String formatProgressLine (int writtenBytes, int totalBytes, double seconds)
{
    // A total of 0 gives an empty bar instead of a division by zero. The clamp keeps `filled`
    // within 0 to 30, so the count of dashes cannot go negative. For example, 8192 of 16384 bytes
    // after 2 seconds give 15 of 30 cells, 50% and 4.0 KiB/s.
    const double fraction = totalBytes > 0 ? juce::jlimit (0.0, 1.0, (double) writtenBytes / totalBytes) : 0.0;
    const int filled = juce::roundToInt (fraction * barWidth);
    const double kibPerSecond = seconds > 0.0 ? writtenBytes / 1024.0 / seconds : 0.0;

    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled)
           + "] " + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
           + juce::String (writtenBytes) + "/" + juce::String (totalBytes) + " bytes  "
           + juce::String (kibPerSecond, 1) + " KiB/s";
}

//==============================================================================
ConsoleUpdateReport::ConsoleUpdateReport (std::FILE* s, bool progress, bool verboseTranscript, const juce::String& prefix)
    : stream (s),
      showsProgress (progress),
      verbose (verboseTranscript),
      linePrefix (prefix),
      started (std::chrono::steady_clock::now())
{
}

// The outcome is printed once the engine has returned it (CommandLineSession).
void ConsoleUpdateReport::showError (Outcome) {}

void ConsoleUpdateReport::showCompleted (Outcome) {}

void ConsoleUpdateReport::progressChanged (int writtenBytes, int totalBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    written = writtenBytes;
    total = totalBytes;
    drawProgress();
}

void ConsoleUpdateReport::updateEnded()
{
    const std::lock_guard<std::mutex> guard (lock);
    // The newline leaves the last progress line on screen. With the flag cleared, a later
    // clearProgress() erases nothing.
    if (progressShown)
        std::fputs ("\n", stream);
    progressShown = false;
    std::fflush (stream);
}

void ConsoleUpdateReport::exchangeCompleted (const ExchangeRecord& record)
{
    if (! verbose)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    clearProgress();
    std::fprintf (stream, "%s%s\n", linePrefix.toRawUTF8(), describeExchange (record).toRawUTF8());
    drawProgress();
}

void ConsoleUpdateReport::answersOutOfStep (AnswerRhythm rhythm)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Kept without --verbose too, because the closing report asks for it through
    // getRhythmProblem().
    rhythmProblem = describeAnswerRhythm (rhythm);
    if (! verbose)
        return;
    clearProgress();
    std::fprintf (stream, "%s%s\n", linePrefix.toRawUTF8(), rhythmProblem.toRawUTF8());
    drawProgress();
}

// Said with --verbose only: the update runs as it would have all the same.
void ConsoleUpdateReport::sleepNotHeldOff (const juce::String& why)
{
    if (! verbose)
        return;
    const std::lock_guard<std::mutex> guard (lock);
    clearProgress();
    std::fprintf (stream, "%ssleep is not held off during this update: %s\n", linePrefix.toRawUTF8(), why.toRawUTF8());
    drawProgress();
}

juce::String ConsoleUpdateReport::getRhythmProblem() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return rhythmProblem;
}

// Callers hold `lock`; std::mutex is not recursive, so it must not be taken again here. `total` is
// 0 until progressChanged() sets it, so verbose lines printed before that bring up no bar.
void ConsoleUpdateReport::drawProgress()
{
    if (! showsProgress || total == 0)
        return;

    // `started` is set in the constructor, so the rate is an average that includes the time before
    // the first packet.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::fprintf (stream, "\r%s", formatProgressLine (written, total, elapsed.count()).toRawUTF8());
    std::fflush (stream);
    progressShown = true;
}

void ConsoleUpdateReport::clearProgress()
{
    // With progress off the flag is never set, so no escape codes reach the stream.
    if (progressShown)
        std::fputs ("\r\033[K", stream);
    progressShown = false;
}

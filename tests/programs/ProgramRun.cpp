/*
 * Starts a child process, closes its input, then reads its stdout and stderr in turn on one thread
 * until both end or the run limit passes. The same loop watches the collected stderr for the
 * plan's trigger and sends the signal at most once. Only then is the child finished and its exit
 * code taken. The line filters work afterwards on the stored stderr text.
 */
#include "ProgramRun.h"

#include "platform/ChildProcess.h"

#include <chrono>
#include <sstream>

namespace
{
// A hung program fails its test instead of hanging the suite.
constexpr auto runLimit = std::chrono::seconds (120);
constexpr int finishGraceMs = 2000;
// A silent stream holds up the other one by no more than this in each round.
constexpr auto readSlice = std::chrono::milliseconds (10);

std::vector<std::string> splitLines (const std::string& text)
{
    // A final line break adds no empty line, but blank lines inside stay: "a\n\nb\n" gives "a", ""
    // and "b".
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

// Appends what arrives within a short while; false at the end of the stream.
bool readInto (platform::InputStream& stream, std::string& text)
{
    char buffer[4096];
    const auto got = stream.read (buffer, sizeof (buffer), platform::Deadline::clock::now() + readSlice);
    // Appended whatever the status, so bytes that come with the last read are kept.
    text.append (buffer, got.bytes);
    return got.status == platform::StreamStatus::complete || got.status == platform::StreamStatus::timedOut;
}
} // namespace

std::vector<std::string> ProgramResult::errorLines() const
{
    std::vector<std::string> lines;
    for (auto& line : splitLines (err))
        if (line.rfind ("ERROR: ", 0) == 0)
            lines.push_back (line);
    return lines;
}

std::vector<std::string> ProgramResult::diagnosticLines() const
{
    std::vector<std::string> lines;
    for (auto& line : splitLines (err))
        if (line.rfind ("JUCE v", 0) != 0)
            lines.push_back (line);
    return lines;
}

ProgramResult runProgram (const std::vector<std::string>& arguments, const SignalPlan& plan)
{
    ProgramResult result;
    const auto started = std::chrono::steady_clock::now();

    // If the start fails, the result goes back with exit code -1 and no output.
    platform::SpawnedProcess program;
    if (! program.start (arguments, { true, true, true }))
        return result;
    program.closeInput();

    bool outOpen = true, errOpen = true, signalled = false;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() - started < runLimit)
    {
        if (outOpen)
            outOpen = readInto (program.output(), result.out);
        if (errOpen)
            errOpen = readInto (program.errors(), result.err);

        // Searches all of stderr so far, so a trigger split across two reads is still found.
        if (plan.signal.has_value() && ! signalled && result.err.find (plan.trigger) != std::string::npos
            && (! plan.ready || plan.ready()))
        {
            platform::testing::sendSignal (program.processId(), *plan.signal);
            signalled = true;
        }
    }

    result.exitCode = program.finish (finishGraceMs);
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return result;
}

/*
 * Runs a program to its end while collecting what it writes, and finds the live processes of a
 * group through /proc. runProgram reads both streams in one loop, so neither pipe can fill up and
 * block the program, and can send one signal once a given text has appeared on the error stream.
 * The line filters then work on the collected error text.
 */
#include "ProgramRun.h"

#include "SpawnedProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace
{
// A hung program fails its test instead of hanging the suite.
constexpr auto runLimit = std::chrono::seconds (120);
// Handed to finish once both streams have ended or runLimit has passed.
constexpr int finishGraceMs = 2000;

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

// Appends what is available; false at the end of the stream.
bool readInto (int fd, std::string& text)
{
    char buffer[4096];
    const auto count = ::read (fd, buffer, sizeof (buffer));
    if (count > 0)
        text.append (buffer, (size_t) count);
    // An interrupted read counts as still open, so the caller polls again; zero bytes or another
    // error ends the stream.
    return count > 0 || (count < 0 && errno == EINTR);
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

    SpawnedProcess program;
    if (! program.start (arguments, { true, true, true }))
        return result;
    // Gives the program end of input at once, so it cannot wait for text that nobody will write.
    program.closeInput();

    bool outOpen = true, errOpen = true, signalled = false;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() - started < runLimit)
    {
        // poll skips a negative descriptor and reports no events for it, so an ended stream is not
        // read again. The 100 ms timeout lets the loop check runLimit even when the program is
        // silent.
        pollfd watched[2] = { { outOpen ? program.outputFd() : -1, POLLIN, 0 },
                              { errOpen ? program.errorFd() : -1, POLLIN, 0 } };
        ::poll (watched, 2, 100);

        // Tests for any event, not just POLLIN, because a closed pipe may report only a hang-up;
        // the read then finds the end.
        if (watched[0].revents != 0)
            outOpen = readInto (program.outputFd(), result.out);
        if (watched[1].revents != 0)
            errOpen = readInto (program.errorFd(), result.err);

        // Searches all the text so far, so a trigger split across two reads is still found.
        if (plan.signal != 0 && ! signalled && result.err.find (plan.trigger) != std::string::npos)
        {
            ::kill (program.getPid(), plan.signal);
            signalled = true;
        }
    }

    result.exitCode = program.finish (finishGraceMs);
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return result;
}

std::vector<int> runningMembersOfGroup (int group)
{
    std::vector<int> members;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::ifstream statFile (entry.path() / "stat");
        std::string stat;
        std::getline (statFile, stat);
        // The command name stands in parentheses and may itself hold spaces or ")", so fields are
        // counted from the last one: "42 (a) b) S 1 42" leaves state S, parent 1 and group 42.
        const auto commandEnd = stat.rfind (')');
        if (commandEnd == std::string::npos)
            continue; // gone meanwhile

        std::istringstream fields (stat.substr (commandEnd + 1));
        std::string state;
        int parent = 0, processGroup = 0;
        // Z and X mark processes that have ended, even if their entry still exists.
        if (fields >> state >> parent >> processGroup && processGroup == group && state != "Z" && state != "X")
            members.push_back (std::stoi (name));
    }
    return members;
}

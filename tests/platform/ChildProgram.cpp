// A program for the SpawnedProcess tests, and a misbehaving device program
// for the headless programs' tests, that behaves alike on every system (no
// shell needed):
//   copy STATUS   copies its input to its output until the input ends, then
//                 exits with STATUS
//   ignore-input  never reads its input; runs until it is ended
//   leave-child   starts a copy of itself that ignores its input and is left
//                 behind, prints that copy's ID on a line, then copies as `copy 0`
//   arguments ... prints each argument after this one on a line of its own,
//                 as UTF-8
//   read-bytes N  reads N bytes of its input (fewer if it ends first), then
//                 exits with 0: a unit that goes away in the middle of a message
//   close-output  closes its output, then reads its input until it ends
//   leave-child-and-run FILE PROGRAM [ARGUMENT...]
//                 starts a copy of itself that ignores its input and is left
//                 behind, and PROGRAM with pipes to its input and output;
//                 writes its own ID and the copy's to FILE on one line, then
//                 relays its input to PROGRAM and PROGRAM's output to its own
//                 until that ends, and exits with PROGRAM's status
//   errors-to FILE PROGRAM [ARGUMENT...]
//                 starts PROGRAM with pipes to its input, output and error
//                 output, relays as leave-child-and-run does, and writes what
//                 PROGRAM prints on its error output to FILE: one device
//                 program's log apart from those of others

#include "platform/ChildProcess.h"
#include "platform/Console.h"
#include "platform/Streams.h"
#include "platform/testing/ProcessControl.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Copies until the input ends or the output is gone.
void relay (platform::InputStream& input, platform::OutputStream& output)
{
    char buffer[4096];
    for (;;)
    {
        const auto got = input.read (buffer, sizeof (buffer), platform::Deadline::max());
        if (got.status != platform::StreamStatus::complete)
            return;
        if (output.write (buffer, got.bytes, platform::Deadline::max()).status != platform::StreamStatus::complete)
            return;
    }
}

int copyInputToOutput (int status)
{
    auto input = platform::standardInput();
    auto output = platform::standardOutput();
    relay (input, output);
    return status;
}

int readBytes (long count)
{
    auto input = platform::standardInput();
    char byte;
    for (long read = 0; read < count; ++read)
        if (input.read (&byte, 1, platform::Deadline::max()).status != platform::StreamStatus::complete)
            break;
    return 0;
}

int closeOutput()
{
    platform::testing::closeStandardOutput();
    platform::OutputStream nowhere;
    auto input = platform::standardInput();
    relay (input, nowhere);
    return 0;
}

int printArguments (const std::vector<std::string>& arguments)
{
    std::string lines;
    for (auto argument = arguments.begin() + 2; argument < arguments.end(); ++argument)
        lines += *argument + "\n";
    platform::standardOutput().write (lines.data(), lines.size(), platform::Deadline::max());
    return 0;
}

int ignoreInput()
{
    for (;;)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
}

// A copy of this program that ignores its input, left behind: never
// destroyed, since it is to outlive this program; kept where a leak checker
// sees it is still reachable.
long startChildLeftBehind (const char* self)
{
    static const auto* const child =
        new platform::testing::BackgroundProcess ({ { self, "ignore-input" }, {}, {}, {}, {} });
    return child->processId();
}

int leaveChild (const char* self)
{
    const auto line = std::to_string (startChildLeftBehind (self)) + "\n";
    platform::standardOutput().write (line.data(), line.size(), platform::Deadline::max());
    return copyInputToOutput (0);
}

// Relays our input to `program` and its output to ours until both have
// ended. Once the program's output has ended ours ends too, so that our
// parent sees the program go; the input side ends when our parent then
// closes our input. Only then may `program` be finished: finishing closes
// its streams, which must not happen while a thread still uses them.
void relayThrough (platform::SpawnedProcess& program)
{
    std::thread inputSide ([&program] {
        auto input = platform::standardInput();
        relay (input, program.input());
        program.closeInput();
    });
    auto output = platform::standardOutput();
    relay (program.output(), output);
    platform::testing::closeStandardOutput();
    inputSide.join();
}

int leaveChildAndRun (const char* self, const std::string& idFile, const std::vector<std::string>& programArguments)
{
    const long child = startChildLeftBehind (self);
    platform::SpawnedProcess program;
    if (! program.start (programArguments, {}))
        return 127;
    std::ofstream (idFile) << platform::testing::currentProcessId() << ' ' << child << '\n';

    relayThrough (program);
    return program.finish (1000);
}

int errorsTo (const std::string& file, const std::vector<std::string>& programArguments)
{
    platform::SpawnedProcess program;
    if (! program.start (programArguments, { true, true, true }))
        return 127;

    std::thread errors ([&program, file] {
        std::ofstream log (file, std::ios::binary);
        char buffer[4096];
        for (;;)
        {
            const auto got = program.errors().read (buffer, sizeof (buffer), platform::Deadline::max());
            if (got.status != platform::StreamStatus::complete)
                return;
            log.write (buffer, (std::streamsize) got.bytes).flush();
        }
    });
    relayThrough (program);
    // The program has its input's end: once it has gone, so has its error output.
    errors.join();
    return program.finish (1000);
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "copy" && argc > 2)
        return copyInputToOutput (std::atoi (argv[2]));
    if (mode == "ignore-input")
        return ignoreInput();
    if (mode == "leave-child")
        return leaveChild (argv[0]);
    if (mode == "arguments")
        return printArguments (platform::commandLineArguments (argc, argv));
    if (mode == "read-bytes" && argc > 2)
        return readBytes (std::atol (argv[2]));
    if (mode == "close-output")
        return closeOutput();
    if (mode == "leave-child-and-run" && argc > 3)
        return leaveChildAndRun (argv[0], argv[2], std::vector<std::string> (argv + 3, argv + argc));
    if (mode == "errors-to" && argc > 3)
        return errorsTo (argv[2], std::vector<std::string> (argv + 3, argv + argc));
    return 2;
}

// A program for the SpawnedProcess tests that behaves alike on every system
// (no shell needed):
//   copy STATUS   copies its input to its output until the input ends, then
//                 exits with STATUS
//   ignore-input  never reads its input; runs until it is ended
//   leave-child   starts a copy of itself that ignores its input and is left
//                 behind, prints that copy's ID on a line, then copies as `copy 0`
//   arguments ... prints each argument after this one on a line of its own,
//                 as UTF-8

#include "platform/Console.h"
#include "platform/Streams.h"
#include "platform/testing/ProcessControl.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
int copyInputToOutput (int status)
{
    auto input = platform::standardInput();
    auto output = platform::standardOutput();
    char buffer[4096];
    for (;;)
    {
        const auto got = input.read (buffer, sizeof (buffer), platform::Deadline::max());
        if (got.status != platform::StreamStatus::complete)
            return status;
        output.write (buffer, got.bytes, platform::Deadline::max());
    }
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

int leaveChild (const char* self)
{
    // Never destroyed, since the copy is to outlive this program; kept where
    // a leak checker sees it is still reachable.
    static const auto* const child =
        new platform::testing::BackgroundProcess ({ { self, "ignore-input" }, {}, {}, {}, {} });
    const auto line = std::to_string (child->processId()) + "\n";
    platform::standardOutput().write (line.data(), line.size(), platform::Deadline::max());
    return copyInputToOutput (0);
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
    return 2;
}

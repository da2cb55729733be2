/*
 * Copies the arguments as they come and looks up whether standard error is a terminal; the stream
 * set-up does nothing here.
 */
#include "platform/Console.h"

#include <unistd.h>

namespace platform
{
std::vector<std::string> commandLineArguments (int argc, char** argv)
{
    return std::vector<std::string> (argv, argv + argc);
}

void useUtf8ConsoleOutput() {}

void useBinaryStandardStreams() {}

bool standardErrorIsTerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}
} // namespace platform

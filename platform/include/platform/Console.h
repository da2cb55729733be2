#pragma once

#include <string>
#include <vector>

// What a console program sets up at start, so that it behaves alike on
// every system. All of it does nothing on POSIX, where it is so already.
namespace platform
{
// The command line as UTF-8, the program's name first. On Windows read
// from the wide command line (main's argv is in the ANSI code page there).
std::vector<std::string> commandLineArguments (int argc, char** argv);

// Console output takes UTF-8 (Windows: SetConsoleOutputCP (CP_UTF8)).
void useUtf8ConsoleOutput();

// Standard input, output and error carry bytes unchanged: no CR/LF
// translation, so that the programs write the same lines everywhere
// (Windows: _setmode (O_BINARY); its console ends a line at LF as well).
void useBinaryStandardStreams();

// Whether standard error goes to a terminal (a console on Windows).
bool standardErrorIsTerminal();
} // namespace platform

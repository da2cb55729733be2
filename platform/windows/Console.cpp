/*
 * Supplies the command line and standard streams in the form portable code expects: UTF-8
 * arguments, UTF-8 console output, untranslated bytes, and a test for a terminal on standard
 * error.
 */
#include "platform/Console.h"

#include "Handles.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace platform
{
std::vector<std::string> commandLineArguments (int argc, char** argv)
{
    int count = 0;
    // Parsed afresh from the UTF-16 command line, because argv holds only what the ANSI code page
    // can express.
    wchar_t** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string> (argv, argv + argc);

    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back (windows::utf8FromWide (wide[i]));
    ::LocalFree (wide);
    return arguments;
}

void useUtf8ConsoleOutput()
{
    ::SetConsoleOutputCP (CP_UTF8);
}

// Text mode would turn "\n" into "\r\n" on output and take Ctrl-Z as the end of input.
void useBinaryStandardStreams()
{
    ::_setmode (::_fileno (stdin), _O_BINARY);
    ::_setmode (::_fileno (stdout), _O_BINARY);
    ::_setmode (::_fileno (stderr), _O_BINARY);
}

bool standardErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode (::GetStdHandle (STD_ERROR_HANDLE), &mode) != FALSE;
}
} // namespace platform

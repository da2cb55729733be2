#pragma once

#include "platform/Streams.h"

#include <memory>
#include <string>
#include <vector>

namespace platform
{
// A program started without a shell, with pipes to some of its standard
// streams. The program runs apart from ours, so that a Ctrl-C at the
// terminal reaches only the program that started it, which then ends the
// conversation in order; finish() ends the program with everything it
// started, so that nothing outlives it.
//   POSIX: a process group of its own; SIGTERM, then SIGKILL to the group.
//   Windows: a process group of its own inside a Job object that kills what
//   is left when it closes; CTRL_BREAK, then the job is terminated.
class SpawnedProcess
{
public:
    struct Pipes
    {
        bool input = true;   // we write its stdin
        bool output = true;  // we read its stdout
        bool errors = false; // we read its stderr; otherwise it shares ours
    };

    SpawnedProcess();
    // Closes the pipes and ends the program (see finish).
    ~SpawnedProcess();

    SpawnedProcess (const SpawnedProcess&) = delete;
    SpawnedProcess& operator= (const SpawnedProcess&) = delete;

    // arguments[0] is the program, looked up in PATH when it has no
    // directory in it. False when it could not be started (not found, not
    // executable...); describeStartError() then says why.
    bool start (const std::vector<std::string>& arguments, Pipes pipes);

    // The system's ID of the program (on POSIX also that of its process
    // group); -1 before it started.
    long processId() const;
    // Why start() failed, as the system words it: "No such file or
    // directory", "Permission denied", "Is a directory"...
    std::string describeStartError() const;

    // Our ends of the pipes; closed streams where not piped. Our end of its
    // input never blocks past a write's deadline.
    OutputStream& input() { return inputStream; }
    InputStream& output() { return outputStream; }
    InputStream& errors() { return errorStream; }

    void closeInput() { inputStream.close(); }

    // Closes its stdin and waits up to `graceMs` for the program to end. Then
    // whatever it left running is asked to end (SIGTERM to the process group;
    // CTRL_BREAK on Windows), and killed after another `graceMs`; the program
    // is reaped. Returns its exit code, on POSIX 128 + the signal number if a
    // signal ended it, or -1 when it was never started.
    int finish (int graceMs);

    struct State;

private:
    std::unique_ptr<State> state;
    OutputStream inputStream;
    InputStream outputStream, errorStream;
};
} // namespace platform

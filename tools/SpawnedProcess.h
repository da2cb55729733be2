#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A program started without a shell, with pipes to some of its standard
// streams. The program runs in a process group of its own, so that a Ctrl-C
// at the terminal reaches only the program that started it, which then ends
// the conversation in order; finish() ends the whole group, so that nothing
// the program started outlives it.
class SpawnedProcess
{
public:
    struct Pipes
    {
        bool input = true;   // we write its stdin
        bool output = true;  // we read its stdout
        bool errors = false; // we read its stderr; otherwise it shares ours
    };

    SpawnedProcess() = default;
    // Closes the pipes and ends the program (see finish).
    ~SpawnedProcess();

    SpawnedProcess (const SpawnedProcess&) = delete;
    SpawnedProcess& operator= (const SpawnedProcess&) = delete;

    // arguments[0] is the program, looked up in PATH when it has no slash.
    // False when it could not be started (not found, not executable...);
    // describeStartError() then says why.
    bool start (const std::vector<std::string>& arguments, Pipes pipes);

    pid_t getPid() const { return pid; } // also the ID of its process group
    // Why start() failed, as the system words it: "No such file or
    // directory", "Permission denied", "Is a directory"...
    std::string describeStartError() const;

    // Our ends of the pipes, -1 when not piped. Close-on-exec.
    int inputFd() const { return input; }
    int outputFd() const { return output; }
    int errorFd() const { return errors; }

    void closeInput();

    // Closes its stdin and waits up to `graceMs` for the program to end. Then
    // every process still running in its process group (the program, or
    // children it left behind) gets SIGTERM, and SIGKILL after another
    // `graceMs`; the program is reaped. Returns its exit code, 128 + the
    // signal number if a signal ended it, or -1 when it was never started.
    int finish (int graceMs);

private:
    bool leaderHasExited() const;
    void endGroup (int graceMs);
    void reapLeader (int graceMs);

    std::string program;
    pid_t pid = -1;
    int startError = 0;
    int exitStatus = -1;
    bool finished = false;
    int input = -1, output = -1, errors = -1;
};

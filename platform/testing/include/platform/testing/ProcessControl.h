#pragma once

// What tests need from the system beyond the product's own seam: sending
// signals, watching a process group, FIFOs, the super-user, and programs
// started with their output in files. Linked by tests only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing
{
enum class Signal
{
    interrupt, // SIGINT (Ctrl-C)
    terminate, // SIGTERM
    hangUp,    // SIGHUP (the terminal has gone)
    kill       // SIGKILL
};

const char* nameOf (Signal signal);

// The status a shell reports for a program that `signal` ended: 128 + its number.
int exitStatusAfter (Signal signal);

long currentProcessId();

// A scratch file or folder name that no other process picks: `prefix` and
// this process's id. Test programs run side by side (ctest --parallel, two
// checkouts on one machine), and a name that is only checked to be free can
// be taken by two of them at once, one then removing what the other uses.
inline std::string nameOwnedByThisProcess (const std::string& prefix)
{
    return prefix + "-" + std::to_string (currentProcessId());
}

bool sendSignal (long processId, Signal signal);
bool raiseSignal (Signal signal);

// Writing to a pipe nobody reads then fails instead of ending the test.
void ignoreBrokenPipes();

// Closes this program's standard output itself, so that its reader sees the
// end of the stream while the program runs on.
void closeStandardOutput();

// Whether the process runs (one that has ended but was not reaped has ended).
bool isRunning (long processId);

// The processes of process group `group` that still run (zombies have ended
// and do not count: orphans may stay unreaped for good). Read from /proc:
// Linux only; empty elsewhere.
std::vector<long> runningMembersOfGroup (long group);

bool makeFifo (const std::string& path);
bool isFifo (const std::string& path); // links followed

// Opens the FIFO for writing without blocking and closes it at once: a reader
// waiting on it goes on and reads the end of the file. True when a reader had
// it open (only then does such an open succeed).
bool releaseFifoReader (const std::string& path);

// Whether permission bits fail to stop this process (root).
bool runsAsSuperUser();

// A program started in the background with its standard input empty and its
// output in files. Killed and reaped on destruction if it still runs.
class BackgroundProcess
{
public:
    struct Setup
    {
        std::vector<std::string> arguments; // the program first, looked up in PATH
        // Changes to this process's environment: a value sets, std::nullopt removes.
        std::map<std::string, std::optional<std::string>> environment;
        std::string workingDirectory; // empty: ours
        std::string stdoutPath, stderrPath; // empty: the null device
    };

    explicit BackgroundProcess (const Setup& setup);
    ~BackgroundProcess();

    BackgroundProcess (const BackgroundProcess&) = delete;
    BackgroundProcess& operator= (const BackgroundProcess&) = delete;

    bool started() const;
    long processId() const;

    // The exit status once the program has ended (128 + the signal number if a
    // signal ended it), std::nullopt while it runs. Does not wait.
    std::optional<int> exitStatus();

    struct State;

private:
    std::unique_ptr<State> state;
};
} // namespace platform::testing

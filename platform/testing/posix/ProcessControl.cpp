/*
 * Implements the test helpers with POSIX calls and, where it exists, /proc. statusOf() reads one
 * process's entry there, and isRunning() and runningMembersOfGroup() build on it.
 * BackgroundProcess spawns its program with a merged environment and redirected streams, then
 * polls it without waiting. Its State holds the pid and the exit status once seen, which together
 * tell the destructor whether there is still a program to kill and reap.
 */
#include "platform/testing/ProcessControl.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::testing
{
namespace
{
int numberOf (Signal signal)
{
    switch (signal)
    {
        case Signal::interrupt: return SIGINT;
        case Signal::terminate: return SIGTERM;
        case Signal::hangUp:    return SIGHUP;
        case Signal::kill:      return SIGKILL;
    }
    return 0;
}

struct ProcessStatus
{
    bool running = false; // zombies have ended
    long group = 0;
};

// What /proc/<name>/stat says of a process; std::nullopt when it has gone
// (or there is no /proc).
std::optional<ProcessStatus> statusOf (const std::string& name)
{
    std::ifstream statFile ("/proc/" + name + "/stat");
    std::string stat;
    std::getline (statFile, stat);
    // "pid (command) state parent group ...": the command may hold spaces and
    // parentheses, so the fields are counted from its last ')'.
    const auto commandEnd = stat.rfind (')');
    if (commandEnd == std::string::npos)
        return std::nullopt;

    // For "7 (a) b) S 1 7" the rest is " S 1 7": state S, parent 1, group 7.
    std::istringstream fields (stat.substr (commandEnd + 1));
    std::string state;
    long parent = 0;
    ProcessStatus status;
    if (! (fields >> state >> parent >> status.group))
        return std::nullopt;
    status.running = state != "Z" && state != "X";
    return status;
}

const char* orNullDevice (const std::string& path)
{
    return path.empty() ? "/dev/null" : path.c_str();
}

// Entries named in `changes` are left out of the inherited ones before the new values are added,
// so a changed name never appears twice. With A set to 1 and B removed, an inherited A=0 and B=2
// become just A=1.
std::vector<std::string> mergedEnvironment (const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            entries.push_back (text);
    }
    for (const auto& [name, value] : changes)
        if (value.has_value())
            entries.push_back (name + "=" + *value);
    return entries;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive them and stay
// unchanged. The null at the end is how the spawn call finds the end of the list.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& string : strings)
        pointers.push_back (string.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

const char* nameOf (Signal signal)
{
    switch (signal)
    {
        case Signal::interrupt: return "SIGINT";
        case Signal::terminate: return "SIGTERM";
        case Signal::hangUp:    return "SIGHUP";
        case Signal::kill:      return "SIGKILL";
    }
    return "?";
}

int exitStatusAfter (Signal signal)
{
    // SIGINT is 2 and gives 130; SIGKILL is 9 and gives 137.
    return 128 + numberOf (signal);
}

long currentProcessId()
{
    return (long) ::getpid();
}

bool sendSignal (long processId, Signal signal)
{
    return ::kill ((pid_t) processId, numberOf (signal)) == 0;
}

bool raiseSignal (Signal signal)
{
    return ::raise (numberOf (signal)) == 0;
}

void ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
}

void closeStandardOutput()
{
    ::close (STDOUT_FILENO);
}

bool isRunning (long processId)
{
    if (const auto stat = statusOf (std::to_string (processId)))
        return stat->running;
    // Signal 0 sends nothing and only checks that the process could be signalled.
    return ::kill ((pid_t) processId, 0) == 0; // no /proc: zombies count as running
}

std::vector<long> runningMembersOfGroup (long group)
{
    std::vector<long> members;
    std::error_code noProcessTable;
    // With the error code passed, a missing /proc gives an empty loop rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", noProcessTable))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read; it then has no status and is
        // skipped.
        const auto stat = statusOf (name);
        if (stat.has_value() && stat->running && stat->group == group)
            members.push_back (std::stol (name));
    }
    return members;
}

bool makeFifo (const std::string& path)
{
    return ::mkfifo (path.c_str(), 0600) == 0;
}

bool isFifo (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0 && S_ISFIFO (info.st_mode);
}

bool releaseFifoReader (const std::string& path)
{
    // Without O_NONBLOCK this would wait for a reader; with it, the open fails at once when there
    // is none.
    const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

bool runsAsSuperUser()
{
    return ::geteuid() == 0;
}

//==============================================================================
struct BackgroundProcess::State
{
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

BackgroundProcess::BackgroundProcess (const Setup& setup) : state (std::make_unique<State>())
{
    // These copies own the text that argv and envp point to, so they have to live until the spawn
    // call returns.
    auto commandLine = setup.arguments;
    auto variables = mergedEnvironment (setup.environment);
    auto argv = pointersTo (commandLine);
    auto envp = pointersTo (variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order added: the files are opened before the change of directory, so
    // relative output paths count from our own directory.
    posix_spawn_file_actions_addopen (&actions, 1, orNullDevice (setup.stdoutPath), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, orNullDevice (setup.stderrPath), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (! setup.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, setup.workingDirectory.c_str());

    // The pid is unspecified after a failed spawn; -1 makes started() false.
    if (posix_spawnp (&state->pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        state->pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

BackgroundProcess::~BackgroundProcess()
{
    // exitStatus() reaps a program that has ended. Its pid may then belong to another process, so
    // it must not be signalled any more.
    if (started() && ! exitStatus().has_value())
    {
        ::kill (state->pid, SIGKILL);
        int status = 0;
        ::waitpid (state->pid, &status, 0);
    }
}

bool BackgroundProcess::started() const
{
    return state->pid > 0;
}

long BackgroundProcess::processId() const
{
    return (long) state->pid;
}

std::optional<int> BackgroundProcess::exitStatus()
{
    // A program can be reaped only once, so the status is kept and later calls return it without
    // asking again.
    if (! started() || state->exitStatus.has_value())
        return state->exitStatus;

    int status = 0;
    // WNOHANG makes waitpid return 0 while the program runs, which leaves the status empty.
    if (::waitpid (state->pid, &status, WNOHANG) == state->pid)
        state->exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return state->exitStatus;
}
} // namespace platform::testing

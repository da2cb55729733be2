#include "platform/ChildProcess.h"

#include "Descriptors.h"
#include "../common/WaitUntil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace platform
{
using posix::closeDescriptor;

namespace
{
constexpr int defaultFinishGraceMs = 2000;
constexpr int leaderPollMs = 2;
constexpr int groupPollMs = 10; // each look reads the whole process table

// A pipe whose both ends are close-on-exec; the child's end is dup2'ed onto
// its standard stream, which clears the flag there only.
struct ChildPipe
{
    int readEnd = -1, writeEnd = -1;

    ~ChildPipe()
    {
        closeDescriptor (readEnd);
        closeDescriptor (writeEnd);
    }

    bool open()
    {
        int ends[2];
        if (! posix::openPipe (ends))
            return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }

    // Hands our end over to the caller; the pipe no longer closes it.
    static int take (int& end)
    {
        const int fd = end;
        end = -1;
        return fd;
    }
};

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        // Dispositions and the mask the caller changed (SIGPIPE ignored,
        // handlers for SIGINT/SIGTERM/SIGHUP) must not leak into the program.
        sigset_t defaults;
        sigemptyset (&defaults);
        for (int signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP })
            sigaddset (&defaults, signal);
        sigset_t noneBlocked;
        sigemptyset (&noneBlocked);

        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &noneBlocked);
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }

    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    SpawnSetup (const SpawnSetup&) = delete;
    SpawnSetup& operator= (const SpawnSetup&) = delete;

    // Opens `pipe` and connects the child's end to `stream`.
    bool connect (ChildPipe& pipe, int stream)
    {
        if (! pipe.open())
            return false;
        const int childEnd = stream == STDIN_FILENO ? pipe.readEnd : pipe.writeEnd;
        return posix_spawn_file_actions_adddup2 (&actions, childEnd, stream) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Whether the process that /proc/<name> describes belongs to `group` and
// has not ended. A zombie has ended: where nobody reaps orphans it stays in
// the process table for good, but it runs nothing any more.
bool isLivingMemberOf (pid_t group, const char* name)
{
    if (name[0] < '0' || name[0] > '9')
        return false;

    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%s/stat", name);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // it has gone since the directory was read

    char text[512];
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (length <= 0)
        return false;
    text[length] = 0;

    // "pid (command) state parent group ...": the command may hold spaces and
    // parentheses, so the fields are counted from its last ')'.
    const char* afterCommand = std::strrchr (text, ')');
    char state = 0;
    long parent = 0, processGroup = 0;
    if (afterCommand == nullptr || std::sscanf (afterCommand + 1, " %c %ld %ld", &state, &parent, &processGroup) != 3)
        return false;
    return processGroup == group && state != 'Z' && state != 'X';
}

// True while any process of `group` runs; std::nullopt without a readable
// process table (/proc: Linux). Elsewhere only the program itself is watched.
std::optional<bool> groupHasLivingMembers (pid_t group)
{
    DIR* table = ::opendir ("/proc");
    if (table == nullptr)
        return std::nullopt;

    bool found = false;
    while (const auto* entry = ::readdir (table))
        if (isLivingMemberOf (group, entry->d_name))
        {
            found = true;
            break;
        }
    ::closedir (table);
    return found;
}

bool isDirectory (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// The file posix_spawnp tried for `program`: the name itself when it holds a
// slash, otherwise the first entry of PATH that has it.
std::string fileTriedFor (const std::string& program)
{
    if (program.find ('/') != std::string::npos)
        return program;

    const char* path = std::getenv ("PATH");
    const std::string directories = path != nullptr ? path : "/bin:/usr/bin";
    for (size_t start = 0; start <= directories.size();)
    {
        const auto end = std::min (directories.find (':', start), directories.size());
        const auto directory = directories.substr (start, end - start);
        const auto candidate = (directory.empty() ? std::string (".") : directory) + "/" + program;
        if (::access (candidate.c_str(), F_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return program;
}
} // namespace

struct SpawnedProcess::State
{
    // True once the program has ended; it is not reaped (WNOWAIT).
    bool leaderHasExited() const
    {
        siginfo_t info {};
        if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR; // not our child any more: nothing left to wait for
        return info.si_pid == pid;
    }

    // SIGTERM to every process of the group, and SIGKILL to whatever still runs
    // after the grace period. The program itself is reaped only afterwards: while
    // it is an unreaped zombie its PID, which is the group's ID, cannot be given
    // to another process, so the signals cannot reach a stranger.
    void endGroup (int graceMs)
    {
        const auto groupHasEnded = [this] {
            const auto living = groupHasLivingMembers (pid);
            return living.has_value() ? ! *living : leaderHasExited();
        };

        for (int signal : { SIGTERM, SIGKILL })
        {
            if (groupHasEnded() || ::kill (-pid, signal) != 0)
                return;
            if (waitUntil (groupHasEnded, graceMs, groupPollMs))
                return;
        }
    }

    void reapLeader (int graceMs)
    {
        if (! waitUntil ([this] { return leaderHasExited(); }, graceMs, leaderPollMs))
            return;

        int status = 0;
        pid_t result;
        do
            result = ::waitpid (pid, &status, 0);
        while (result < 0 && errno == EINTR);

        if (result == pid)
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    std::string program;
    pid_t pid = -1;
    int startError = 0;
    int exitStatus = -1;
    bool finished = false;
};

SpawnedProcess::SpawnedProcess() : state (std::make_unique<State>()) {}

SpawnedProcess::~SpawnedProcess()
{
    finish (defaultFinishGraceMs);
}

bool SpawnedProcess::start (const std::vector<std::string>& arguments, Pipes pipes)
{
    if (arguments.empty() || state->pid > 0)
    {
        state->startError = EINVAL;
        return false;
    }
    state->program = arguments[0];

    ChildPipe stdinPipe, stdoutPipe, stderrPipe;
    SpawnSetup setup;

    const bool connected = (! pipes.input || setup.connect (stdinPipe, STDIN_FILENO))
                           && (! pipes.output || setup.connect (stdoutPipe, STDOUT_FILENO))
                           && (! pipes.errors || setup.connect (stderrPipe, STDERR_FILENO));
    if (! connected)
    {
        state->startError = errno;
        return false;
    }

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    // glibc's posix_spawnp reports a failed exec as its result, so a program
    // that cannot be run is noticed here and not as an early exit.
    state->startError = posix_spawnp (&state->pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (state->startError != 0)
    {
        state->pid = -1;
        return false;
    }

    // A program that stops reading must not block a writer for good: our end
    // of its input keeps the writes' deadlines.
    if (pipes.input)
    {
        posix::makeNonBlocking (stdinPipe.writeEnd);
        inputStream = makeOutputStream (ChildPipe::take (stdinPipe.writeEnd));
    }
    if (pipes.output)
        outputStream = makeInputStream (ChildPipe::take (stdoutPipe.readEnd));
    if (pipes.errors)
        errorStream = makeInputStream (ChildPipe::take (stderrPipe.readEnd));
    return true;
}

long SpawnedProcess::processId() const
{
    return (long) state->pid;
}

std::string SpawnedProcess::describeStartError() const
{
    // execve() calls a directory "Permission denied"; it is named for what it is.
    if (state->startError == EACCES && isDirectory (fileTriedFor (state->program)))
        return std::strerror (EISDIR);
    return std::strerror (state->startError);
}

int SpawnedProcess::finish (int graceMs)
{
    closeInput();

    if (state->pid > 0 && ! state->finished)
    {
        // The program may end by itself once its input is closed; whatever it
        // leaves running in its group is then ended with it.
        waitUntil ([this] { return state->leaderHasExited(); }, graceMs, leaderPollMs);
        state->endGroup (graceMs);
        state->reapLeader (graceMs);
        state->finished = true;
    }

    outputStream.close();
    errorStream.close();
    return state->exitStatus;
}
} // namespace platform

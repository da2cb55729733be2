#include "SpawnedProcess.h"

#include "FileDescriptors.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
constexpr int defaultFinishGraceMs = 2000;

// A pipe whose both ends are close-on-exec; the child's end is dup2'ed onto
// its standard stream, which clears the flag there only.
struct Pipe
{
    int readEnd = -1, writeEnd = -1;

    ~Pipe()
    {
        closeDescriptor (readEnd);
        closeDescriptor (writeEnd);
    }

    bool open()
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) != 0)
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
        // handlers for SIGINT/SIGTERM) must not leak into the program.
        sigset_t defaults;
        sigemptyset (&defaults);
        for (int signal : { SIGPIPE, SIGINT, SIGTERM })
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
    bool connect (Pipe& pipe, int stream)
    {
        if (! pipe.open())
            return false;
        const int childEnd = stream == STDIN_FILENO ? pipe.readEnd : pipe.writeEnd;
        return posix_spawn_file_actions_adddup2 (&actions, childEnd, stream) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

SpawnedProcess::~SpawnedProcess()
{
    finish (defaultFinishGraceMs);
}

bool SpawnedProcess::start (const std::vector<std::string>& arguments, Pipes pipes)
{
    if (arguments.empty() || pid > 0)
    {
        startError = EINVAL;
        return false;
    }

    Pipe stdinPipe, stdoutPipe, stderrPipe;
    SpawnSetup setup;

    const bool connected = (! pipes.input || setup.connect (stdinPipe, STDIN_FILENO))
                           && (! pipes.output || setup.connect (stdoutPipe, STDOUT_FILENO))
                           && (! pipes.errors || setup.connect (stderrPipe, STDERR_FILENO));
    if (! connected)
    {
        startError = errno;
        return false;
    }

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    // glibc's posix_spawnp reports a failed exec as its result, so a program
    // that cannot be run is noticed here and not as an early exit.
    startError = posix_spawnp (&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (startError != 0)
    {
        pid = -1;
        return false;
    }

    input = Pipe::take (stdinPipe.writeEnd);
    output = Pipe::take (stdoutPipe.readEnd);
    errors = Pipe::take (stderrPipe.readEnd);
    return true;
}

void SpawnedProcess::closeInput()
{
    closeDescriptor (input);
}

int SpawnedProcess::finish (int graceMs)
{
    closeInput();

    if (pid > 0 && ! exited)
        for (int signal : { 0, SIGTERM, SIGKILL })
        {
            if (signal != 0)
                ::kill (pid, signal);
            if (waitForExit (graceMs))
                break;
        }

    closeDescriptor (output);
    closeDescriptor (errors);
    return exitStatus;
}

bool SpawnedProcess::waitForExit (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            exited = true;
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return true;
        }

        if (result < 0 && errno != EINTR)
        {
            exited = true; // not our child any more: nothing left to wait for
            return true;
        }

        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

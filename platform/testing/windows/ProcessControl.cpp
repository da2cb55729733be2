/*
 * Implements the test helpers with the Win32 API. Signals become console events or
 * TerminateProcess, while the FIFO, process-group and super-user functions simply return false or
 * an empty list. BackgroundProcess starts its program in a new process group, whose id is the
 * program's process id; that is why sendSignal() can pass the id on as a group. The process handle
 * stays open until destruction, so the exit code can still be read after the program has ended.
 */
#include "platform/testing/ProcessControl.h"

#include "../../windows/Handles.h"

namespace platform::testing
{
namespace
{
using windows::closeHandle;
using windows::isValid;
using windows::wideFromUtf8;

// What TerminateProcess gives the programs ended here.
constexpr DWORD killedExitCode = 1;

// A merged environment block: ours, with `changes` applied. Windows keeps
// names without regard to case.
std::wstring environmentBlock (const std::map<std::string, std::optional<std::string>>& changes)
{
    std::wstring block;
    const auto isChanged = [&] (const std::wstring& entry) {
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names
        // begin with '='; this one is named "=C:".
        const auto name = entry.substr (0, entry.find (L'=', 1));
        for (const auto& change : changes)
            if (::CompareStringOrdinal (name.c_str(), (int) name.size(), wideFromUtf8 (change.first).c_str(), -1, TRUE)
                == CSTR_EQUAL)
                return true;
        return false;
    };

    wchar_t* own = ::GetEnvironmentStringsW();
    // Each entry ends in a null and an empty entry ends the block, so the step is the length plus
    // one.
    for (const wchar_t* entry = own; entry != nullptr && *entry != 0; entry += wcslen (entry) + 1)
        if (! isChanged (entry))
            block.append (entry).push_back (L'\0');
    ::FreeEnvironmentStringsW (own);

    for (const auto& [name, value] : changes)
        if (value.has_value())
            block.append (wideFromUtf8 (name + "=" + *value)).push_back (L'\0');
    // Ends the block: a lone A=1 is stored as "A=1", its null and this one.
    block.push_back (L'\0');
    return block;
}

HANDLE inheritableFile (const std::string& path, DWORD access, DWORD disposition)
{
    // TRUE makes the handle inheritable, without which the program could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inheritance { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    // Full sharing lets a test read or delete the file while the program still has it open.
    return ::CreateFileW (wideFromUtf8 (path.empty() ? "NUL" : path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inheritance, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

const char* nameOf (Signal signal)
{
    switch (signal)
    {
        case Signal::interrupt: return "Ctrl-C";
        case Signal::terminate: return "Ctrl-Break";
        case Signal::hangUp:    return "Ctrl-Break (console closed)";
        case Signal::kill:      return "TerminateProcess";
    }
    return "?";
}

int exitStatusAfter (Signal signal)
{
    // STATUS_CONTROL_C_EXIT is what a program without a handler of its own ends with. As an int it
    // is negative, -1073741510, and exitStatus() casts its code the same way, so the two compare
    // equal.
    return signal == Signal::kill ? (int) killedExitCode : (int) STATUS_CONTROL_C_EXIT;
}

long currentProcessId()
{
    return (long) ::GetCurrentProcessId();
}

// Ctrl-C cannot be sent to one process group (a new group ignores it), so
// every signal but kill goes as Ctrl-Break to the program's group; they
// reach programs that share our console only.
bool sendSignal (long processId, Signal signal)
{
    if (signal != Signal::kill)
        return ::GenerateConsoleCtrlEvent (CTRL_BREAK_EVENT, (DWORD) processId) != FALSE;

    HANDLE process = ::OpenProcess (PROCESS_TERMINATE, FALSE, (DWORD) processId);
    const bool ended = process != nullptr && ::TerminateProcess (process, killedExitCode);
    closeHandle (process);
    return ended;
}

bool raiseSignal (Signal signal)
{
    if (signal == Signal::kill)
        return ::TerminateProcess (::GetCurrentProcess(), killedExitCode) != FALSE;
    // Group 0 means every process on our console, this one included.
    return ::GenerateConsoleCtrlEvent (signal == Signal::interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0) != FALSE;
}

void ignoreBrokenPipes() {}

void closeStandardOutput()
{
    ::CloseHandle (::GetStdHandle (STD_OUTPUT_HANDLE));
    ::SetStdHandle (STD_OUTPUT_HANDLE, nullptr);
}

bool isRunning (long processId)
{
    HANDLE process = ::OpenProcess (SYNCHRONIZE, FALSE, (DWORD) processId);
    // Opening is not proof enough: an ended process can still be opened while someone holds a
    // handle to it. A wait of 0 ms that times out shows that it runs.
    const bool running = process != nullptr && ::WaitForSingleObject (process, 0) == WAIT_TIMEOUT;
    closeHandle (process);
    return running;
}

std::vector<long> runningMembersOfGroup (long)
{
    return {};
}

bool makeFifo (const std::string&)
{
    return false;
}

bool isFifo (const std::string&)
{
    return false;
}

bool releaseFifoReader (const std::string&)
{
    return false;
}

bool runsAsSuperUser()
{
    return false;
}

//==============================================================================
struct BackgroundProcess::State
{
    PROCESS_INFORMATION process {};
    bool started = false;
    std::optional<int> exitStatus;
};

BackgroundProcess::BackgroundProcess (const Setup& setup) : state (std::make_unique<State>())
{
    HANDLE input = inheritableFile ("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = inheritableFile (setup.stdoutPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = inheritableFile (setup.stderrPath, GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW info {};
    info.cb = sizeof (info);
    info.dwFlags = STARTF_USESTDHANDLES;
    info.hStdInput = input;
    info.hStdOutput = output;
    info.hStdError = errors;

    // Not const, because CreateProcessW may write to the command line it is given.
    auto commandLine = windows::commandLineOf (setup.arguments);
    auto environment = environmentBlock (setup.environment);
    const auto directory = wideFromUtf8 (setup.workingDirectory);
    // TRUE passes the stream handles on, and the Unicode flag is needed because the environment
    // block is in wide characters.
    state->started = ::CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                                       directory.empty() ? nullptr : directory.c_str(), &info, &state->process)
                     != FALSE;
    if (state->started)
        ::CloseHandle (state->process.hThread);

    // The program has its own copies by now, so ours are closed whether or not it started.
    closeHandle (input);
    closeHandle (output);
    closeHandle (errors);
}

BackgroundProcess::~BackgroundProcess()
{
    if (! started())
        return;
    // TerminateProcess returns before the process is gone, so the wait follows it; only then is
    // the handle closed.
    if (! exitStatus().has_value())
    {
        ::TerminateProcess (state->process.hProcess, killedExitCode);
        ::WaitForSingleObject (state->process.hProcess, INFINITE);
    }
    ::CloseHandle (state->process.hProcess);
}

bool BackgroundProcess::started() const
{
    return state->started;
}

long BackgroundProcess::processId() const
{
    // The id is 0 in a State that never started, so -1 is given instead.
    return started() ? (long) state->process.dwProcessId : -1;
}

std::optional<int> BackgroundProcess::exitStatus()
{
    DWORD code = 0;
    // The code is read only after the wait shows the end; a running process would report
    // STILL_ACTIVE (259), which looks like an ordinary exit code.
    if (started() && ! state->exitStatus.has_value() && ::WaitForSingleObject (state->process.hProcess, 0) == WAIT_OBJECT_0
        && ::GetExitCodeProcess (state->process.hProcess, &code))
        state->exitStatus = (int) code;
    return state->exitStatus;
}
} // namespace platform::testing

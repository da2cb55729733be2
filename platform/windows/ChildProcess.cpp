#include "platform/ChildProcess.h"

#include "Handles.h"
#include "../common/WaitUntil.h"

#include <chrono>

namespace platform
{
using windows::closeHandle;
using windows::isValid;

namespace
{
constexpr int defaultFinishGraceMs = 2000;
constexpr int jobPollMs = 10;

// A Job object that kills every process still in it when its last handle
// closes, so that nothing the program started outlives us, even if we crash.
HANDLE makeKillOnCloseJob()
{
    HANDLE job = ::CreateJobObjectW (nullptr, nullptr);
    if (job == nullptr)
        return INVALID_HANDLE_VALUE;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits));
    return job;
}

// An inheritable copy of one of our standard handles, for a stream the
// program shares with us; closed once the program has started.
HANDLE inheritableCopyOf (DWORD standardHandle)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE own = ::GetStdHandle (standardHandle);
    if (! isValid (own)
        || ! ::DuplicateHandle (::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

// The handles the program gets as its standard streams, and only those: a
// list of handles to inherit keeps other programs' pipe ends, started at the
// same moment from another thread, out of this one.
class ChildHandles
{
public:
    ~ChildHandles()
    {
        for (auto& handle : streams)
            closeHandle (handle);
        if (attributes != nullptr)
            ::DeleteProcThreadAttributeList (attributes);
    }

    HANDLE streams[3] { INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE };

    // Fills `info` with the streams and the list of handles to inherit.
    bool describe (STARTUPINFOEXW& info)
    {
        info.StartupInfo.cb = sizeof (info);
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = streams[0];
        info.StartupInfo.hStdOutput = streams[1];
        info.StartupInfo.hStdError = streams[2];

        for (auto handle : streams)
            if (isValid (handle))
                inherited[inheritedCount++] = handle;

        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList (nullptr, 1, 0, &size);
        attributeStorage.resize (size);
        attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (attributeStorage.data());
        if (! ::InitializeProcThreadAttributeList (attributes, 1, 0, &size))
        {
            attributes = nullptr;
            return false;
        }
        info.lpAttributeList = attributes;
        return inheritedCount == 0
               || ::UpdateProcThreadAttribute (attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                               inheritedCount * sizeof (HANDLE), nullptr, nullptr);
    }

private:
    HANDLE inherited[3] {};
    size_t inheritedCount = 0;
    std::vector<char> attributeStorage;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
};
} // namespace

struct SpawnedProcess::State
{
    bool hasEnded() const { return ::WaitForSingleObject (process, 0) == WAIT_OBJECT_0; }

    // Everything in the job has ended (or, without a job, the program has).
    bool jobHasEnded() const
    {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting {};
        if (! isValid (job)
            || ! ::QueryInformationJobObject (job, JobObjectBasicAccountingInformation, &accounting,
                                              sizeof (accounting), nullptr))
            return hasEnded();
        return accounting.ActiveProcesses == 0;
    }

    // Ctrl-Break to the program's process group (it reaches programs that
    // share our console), then, after the grace period, the whole job is
    // terminated.
    void endJob (int graceMs)
    {
        if (jobHasEnded())
            return;
        ::GenerateConsoleCtrlEvent (CTRL_BREAK_EVENT, processId);
        if (waitUntil ([this] { return jobHasEnded(); }, graceMs, jobPollMs))
            return;
        if (isValid (job))
            ::TerminateJobObject (job, 1);
        else
            ::TerminateProcess (process, 1);
        waitUntil ([this] { return jobHasEnded(); }, graceMs, jobPollMs);
    }

    std::string program;
    HANDLE process = INVALID_HANDLE_VALUE;
    HANDLE job = INVALID_HANDLE_VALUE;
    DWORD processId = 0;
    DWORD startError = 0;
    int exitStatus = -1;
    bool finished = false;
};

SpawnedProcess::SpawnedProcess() : state (std::make_unique<State>()) {}

SpawnedProcess::~SpawnedProcess()
{
    finish (defaultFinishGraceMs);
    closeHandle (state->process);
    closeHandle (state->job);
}

bool SpawnedProcess::start (const std::vector<std::string>& arguments, Pipes pipes)
{
    if (arguments.empty() || isValid (state->process))
    {
        state->startError = ERROR_INVALID_PARAMETER;
        return false;
    }
    state->program = arguments[0];

    ChildHandles child;
    const bool piped[3] = { pipes.input, pipes.output, pipes.errors };
    const DWORD standardHandles[3] = { STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE };
    HANDLE ours[3] = { INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE };
    for (int stream = 0; stream < 3; ++stream)
    {
        if (! piped[stream])
        {
            child.streams[stream] = inheritableCopyOf (standardHandles[stream]);
            continue;
        }
        const auto ends = windows::makeNamedPipe (stream != 0, false, true);
        if (! isValid (ends.ours))
        {
            state->startError = ends.error;
            for (auto& handle : ours)
                closeHandle (handle);
            return false;
        }
        ours[stream] = ends.ours;
        child.streams[stream] = ends.other;
    }

    STARTUPINFOEXW info {};
    auto commandLine = windows::commandLineOf (arguments);
    PROCESS_INFORMATION created {};
    const bool described = child.describe (info);
    if (! described) // then the program inherits every inheritable handle, as CreateProcessW does by default
        info.StartupInfo.cb = sizeof (STARTUPINFOW);
    const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT
                        | (described ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (! ::CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &info.StartupInfo, &created))
    {
        state->startError = ::GetLastError();
        for (auto& handle : ours)
            closeHandle (handle);
        return false;
    }

    // In the job before it runs a single instruction, so that whatever it
    // starts is in there too.
    state->job = makeKillOnCloseJob();
    if (isValid (state->job) && ! ::AssignProcessToJobObject (state->job, created.hProcess))
        closeHandle (state->job);
    ::ResumeThread (created.hThread);
    ::CloseHandle (created.hThread);
    state->process = created.hProcess;
    state->processId = created.dwProcessId;

    if (pipes.input)
        inputStream = makeOutputStream (ours[0], true);
    if (pipes.output)
        outputStream = makeInputStream (ours[1], true);
    if (pipes.errors)
        errorStream = makeInputStream (ours[2], true);
    return true;
}

long SpawnedProcess::processId() const
{
    return isValid (state->process) ? (long) state->processId : -1;
}

std::string SpawnedProcess::describeStartError() const
{
    return windows::describeError (state->startError, state->program);
}

int SpawnedProcess::finish (int graceMs)
{
    closeInput();

    if (isValid (state->process) && ! state->finished)
    {
        // The program may end by itself once its input is closed; whatever it
        // leaves running in its job is then ended with it.
        ::WaitForSingleObject (state->process, (DWORD) graceMs);
        state->endJob (graceMs);
        DWORD code = 0;
        if (state->hasEnded() && ::GetExitCodeProcess (state->process, &code))
            state->exitStatus = (int) code;
        state->finished = true;
    }

    outputStream.close();
    errorStream.close();
    return state->exitStatus;
}
} // namespace platform

/*
 * Keeps the system awake while a hold lives, by a power request or, failing that, by the calling
 * thread's execution state. Windows is reached through a table of functions: the system's own,
 * built once, or a replacement given to usePowerRequestCalls. The constructor picks the table, and
 * the hold it makes refers to that same table, so its destructor undoes the state with the
 * functions that set it. When both ways fail, no hold is made and the reasons go into problem.
 */
#include "platform/SleepInhibitor.h"
#include "platform/LoadedLibrary.h"
#include "platform/WindowsPowerRequests.h"

#include "Handles.h"

#include <atomic>

namespace platform
{
namespace windows
{
namespace
{
// Power requests came with Windows 7; they are looked up so that a system
// without them falls back on the thread's execution state.
using CreateRequest = HANDLE WINAPI (PREASON_CONTEXT);
using ChangeRequest = BOOL WINAPI (HANDLE, POWER_REQUEST_TYPE);

PowerRequestCalls makeSystemCalls()
{
    // Static because the lambdas below go on using pointers into this library after the function
    // has returned.
    static const LoadedLibrary kernel ("kernel32.dll");
    auto* const create = kernel.function<CreateRequest> ("PowerCreateRequest");
    auto* const set = kernel.function<ChangeRequest> ("PowerSetRequest");
    auto* const clear = kernel.function<ChangeRequest> ("PowerClearRequest");

    PowerRequestCalls calls;
    // All three or none: a request that could be made but not set or cleared is of no use.
    // Otherwise createRequest stays empty, which setPowerRequest takes as the sign to fall back.
    if (create != nullptr && set != nullptr && clear != nullptr)
    {
        calls.createRequest = [create] (const std::wstring& reason) -> void* {
            std::wstring text = reason; // the context wants a writable string
            REASON_CONTEXT context {};
            context.Version = POWER_REQUEST_CONTEXT_VERSION;
            context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
            context.Reason.SimpleReasonString = text.data();
            const HANDLE request = create (&context);
            // PowerCreateRequest reports failure with INVALID_HANDLE_VALUE; setPowerRequest tests
            // for null.
            return request == INVALID_HANDLE_VALUE ? nullptr : request;
        };
        calls.setSystemRequired = [set] (void* request) { return set (request, PowerRequestSystemRequired) != FALSE; };
        calls.clearSystemRequired = [clear] (void* request) {
            return clear (request, PowerRequestSystemRequired) != FALSE;
        };
    }
    calls.closeRequest = [] (void* request) { ::CloseHandle (request); };
    calls.requireSystem = [] (bool required) {
        // ES_CONTINUOUS makes the state last until the next such call; given alone, it withdraws
        // the earlier requirement.
        const EXECUTION_STATE state = required ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
        return ::SetThreadExecutionState (state) != 0;
    };
    calls.lastError = [] { return describeError (::GetLastError()); };
    return calls;
}

const PowerRequestCalls& systemCalls()
{
    static const PowerRequestCalls calls = makeSystemCalls();
    return calls;
}

std::atomic<const PowerRequestCalls*> replacedCalls { nullptr };

const PowerRequestCalls& callsInUse()
{
    // Loaded once, so that a replacement withdrawn between the test and the use cannot leave a
    // null pointer here.
    const auto* const replaced = replacedCalls.load();
    return replaced != nullptr ? *replaced : systemCalls();
}

// A power request that requires the system; cleared and closed when destroyed.
class PowerRequest : public SleepInhibitor::Hold
{
public:
    PowerRequest (const PowerRequestCalls& requestCalls, void* madeRequest) : calls (requestCalls), request (madeRequest) {}
    ~PowerRequest() override
    {
        calls.clearSystemRequired (request);
        calls.closeRequest (request);
    }

private:
    // A reference, not a copy: the table has to outlive the hold.
    const PowerRequestCalls& calls;
    void* const request;
};

// The calling thread's execution state, given back when destroyed.
class SystemRequiredState : public SleepInhibitor::Hold
{
public:
    explicit SystemRequiredState (const PowerRequestCalls& stateCalls) : calls (stateCalls) {}
    ~SystemRequiredState() override { calls.requireSystem (false); }

private:
    const PowerRequestCalls& calls;
};

// A power request set to require the system; null, with `problem` said,
// when there are none or it was refused.
std::unique_ptr<SleepInhibitor::Hold> setPowerRequest (const PowerRequestCalls& calls, const std::string& why,
                                                       std::string& problem)
{
    // Leaves problem empty, so a later failure message speaks of the execution state alone.
    if (! calls.createRequest)
        return nullptr;
    void* const request = calls.createRequest (wideFromUtf8 (why));
    if (request == nullptr)
    {
        problem = "no power request (" + calls.lastError() + ")";
        return nullptr;
    }
    if (! calls.setSystemRequired (request))
    {
        // The error is read before closeRequest, whose own call to Windows could overwrite it.
        problem = "the power request was refused (" + calls.lastError() + ")";
        calls.closeRequest (request);
        return nullptr;
    }
    return std::make_unique<PowerRequest> (calls, request);
}
} // namespace

// Returns the table that was set before, or null, so that a caller can put it back; null selects
// the system's calls. Holds that already exist keep the table they were made with.
const PowerRequestCalls* usePowerRequestCalls (const PowerRequestCalls* calls)
{
    return replacedCalls.exchange (calls);
}
} // namespace windows

SleepInhibitor::SleepInhibitor (const std::string&, const std::string& why)
{
    const auto& calls = windows::callsInUse();
    std::string requestProblem;
    hold = windows::setPowerRequest (calls, why, requestProblem);
    if (hold != nullptr)
        return;

    // A refused request is not reported if this succeeds. If it fails too, both reasons are joined
    // with "; ".
    if (calls.requireSystem (true))
        hold = std::make_unique<windows::SystemRequiredState> (calls);
    else
        problem = (requestProblem.empty() ? "" : requestProblem + "; ")
                  + "the system refused to stay awake (" + calls.lastError() + ")";
}
} // namespace platform

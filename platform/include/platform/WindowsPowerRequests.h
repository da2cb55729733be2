#pragma once

#include <functional>
#include <string>

// Windows only: the calls that SleepInhibitor makes there, as a table that
// tests replace with a fake, so that what is set is seen to be undone.
namespace platform::windows
{
struct PowerRequestCalls
{
    // PowerCreateRequest with `reason` as its simple reason string: the
    // request, or null when it failed. Empty where the system has no power
    // requests.
    std::function<void* (const std::wstring& reason)> createRequest;
    // PowerSetRequest and PowerClearRequest with PowerRequestSystemRequired.
    std::function<bool (void* request)> setSystemRequired;
    std::function<bool (void* request)> clearSystemRequired;
    // CloseHandle of the request.
    std::function<void (void* request)> closeRequest;
    // SetThreadExecutionState: ES_CONTINUOUS | ES_SYSTEM_REQUIRED while
    // `required`, ES_CONTINUOUS alone after; false when it was refused.
    std::function<bool (bool required)> requireSystem;
    // The system's words for its last error.
    std::function<std::string()> lastError;
};

// The calls every SleepInhibitor made from now on makes: `calls`, or the
// system's own when null. Returns the table that was in use (null: the
// system's). Set while no inhibitor is being made.
const PowerRequestCalls* usePowerRequestCalls (const PowerRequestCalls* calls);
} // namespace platform::windows

#pragma once

#include <memory>
#include <string>

namespace platform
{
// Holds the computer's sleep off while it lives, as the systems' own
// updaters do while they write firmware: a computer that sleeps in the
// middle of an update leaves the unit half-written.
//   Linux: an inhibitor lock from logind on the system D-Bus (what
//   "sleep:idle", mode "block"); its file descriptor is kept until the
//   release, and closes by itself if the program dies.
//   Windows: a power request that requires the system (PowerCreateRequest,
//   PowerSetRequest), which `powercfg /requests` lists with its reason;
//   SetThreadExecutionState where there are none. That state is the
//   thread's: release the inhibitor on the thread that took it.
//   macOS (untested): an IOPMAssertion that prevents idle sleep.
// It never stops the caller: without a system bus or logind (a container, a
// minimal system) nothing is held, and whyNotHeld() says why.
class SleepInhibitor
{
public:
    // `who`: the program's name; `why`: what it does meanwhile, as the
    // system's lists of inhibitors show it.
    SleepInhibitor (const std::string& who, const std::string& why);
    ~SleepInhibitor() = default; // releases what is held

    SleepInhibitor (const SleepInhibitor&) = delete;
    SleepInhibitor& operator= (const SleepInhibitor&) = delete;

    bool isHeld() const { return hold != nullptr; }
    // Why sleep is not held off, in a few words; empty while it is.
    const std::string& whyNotHeld() const { return problem; }

    // What the system gave: it lets sleep happen again when destroyed.
    class Hold
    {
    public:
        virtual ~Hold() = default;
    };

private:
    std::unique_ptr<Hold> hold;
    std::string problem;
};
} // namespace platform

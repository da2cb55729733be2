#pragma once

// One update per port: an flock of ours on a file per port, taken before the
// port is opened and held as long as its stream is.

#include <memory>
#include <string>

namespace platform::alsa
{
class PortLock
{
public:
    explicit PortLock (int lockedFd) : fd (lockedFd) {}
    ~PortLock();
    PortLock (const PortLock&) = delete;
    PortLock& operator= (const PortLock&) = delete;
    int descriptor() const { return fd; }

private:
    const int fd;
};

// The lock on the port named `key` (letters, digits, '-'), or why not: the
// program and process id of the update that holds it. Its file lies in
// `folder`, by default the system's folder for locks (the tests' own).
struct PortLocking
{
    std::unique_ptr<PortLock> lock;
    std::string refusal;
};
PortLocking lockPort (const std::string& key, const std::string& folder = {});

// The words for the update that holds the lock on `key`, said after "Can't
// open MIDI Out device."; empty when no one holds it.
std::string describePortLockHolder (const std::string& key, const std::string& folder = {});
} // namespace platform::alsa

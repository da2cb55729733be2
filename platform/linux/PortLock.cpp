#include "PortLock.h"

#include "platform/AlsaPortHolder.h"
#include "platform/AlsaSharedOutput.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::alsa
{
namespace
{
// Where every user's programs see the same files: the system's folder for
// lock files, else /tmp.
std::string lockFolder()
{
    for (const char* folder : { "/run/lock", "/var/lock" })
        if (::access (folder, W_OK | X_OK) == 0)
            return folder;
    return "/tmp";
}

// The holder's words, from the kernel's own record of the lock: race-free, as
// the file holds nothing that its holder must have written first. Empty when
// no one holds it (any more).
std::string describeHolder (int fd)
{
    struct stat file {};
    if (::fstat (fd, &file) != 0)
        return {};
    const LockedFile locked { major (file.st_dev), minor (file.st_dev), (unsigned long) file.st_ino };
    const auto pid = readLockHolder (readKernelFile ("/proc/locks"), locked);
    if (! pid.has_value())
        return {};
    const auto process = findHoldingProcess (*pid);
    const auto program = process.has_value() && ! process->program.empty() ? process->program : "another update";
    return "the port is held by " + program + " (process " + std::to_string (*pid)
           + "), which is updating a unit through it: let it finish, then try again";
}

std::string lockPath (const std::string& key, const std::string& folder)
{
    return (folder.empty() ? lockFolder() : folder) + "/mivo-updater-midi-" + key + ".lock";
}
} // namespace

PortLock::~PortLock()
{
    ::close (fd); // the lock goes with the last descriptor
}

PortLocking lockPort (const std::string& key, const std::string& folder)
{
    const auto path = lockPath (key, folder);
    // Anyone may lock it: another user's update of the unit is refused too.
    const mode_t mask = ::umask (0);
    const int fd = ::open (path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    ::umask (mask);
    if (fd < 0)
        return { nullptr, {} }; // no lock to take: the port opens as it did without
    // Tried again when the holder let go between our try and our look at who
    // holds it.
    std::string refusal;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return { std::make_unique<PortLock> (fd), {} };
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        refusal = describeHolder (fd);
        if (! refusal.empty())
            break;
    }
    ::close (fd);
    return { nullptr, refusal.empty() ? "the port is held by another update of a unit" : refusal };
}

std::string describePortLockHolder (const std::string& key, const std::string& folder)
{
    const int fd = ::open (lockPath (key, folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const auto words = describeHolder (fd);
    ::close (fd);
    return words;
}

std::optional<int> readLockHolder (const std::string& locksFile, const LockedFile& file)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter's line
    // has "->" after the number, and holds nothing.
    std::istringstream lines (locksFile);
    std::string line;
    char wanted[64];
    std::snprintf (wanted, sizeof (wanted), "%02x:%02x:%lu", file.deviceMajor, file.deviceMinor, file.inode);
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string number, kind, advisory, access, pid, where;
        if (! (fields >> number >> kind) || kind == "->" || kind != "FLOCK")
            continue;
        if (! (fields >> advisory >> access >> pid >> where) || where != wanted)
            continue;
        if (pid.empty() || pid.find_first_not_of ("0123456789") != std::string::npos || pid.size() > 9)
            continue;
        return std::stoi (pid);
    }
    return std::nullopt;
}

} // namespace platform::alsa

#include "PortLock.h"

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
// the file holds nothing that its holder must have written first.
std::string describeHolder (int fd)
{
    struct stat file {};
    if (::fstat (fd, &file) != 0)
        return "another update holds the port";
    const LockedFile locked { major (file.st_dev), minor (file.st_dev), (unsigned long) file.st_ino };
    const auto pid = readLockHolder (readKernelFile ("/proc/locks"), locked);
    if (! pid.has_value())
        return "another update holds the port";
    auto program = readProgramName (readKernelFile ("/proc/" + std::to_string (*pid) + "/cmdline"));
    if (program.empty())
        program = "a program";
    return "another update holds the port: " + program + " (process " + std::to_string (*pid) + ")";
}
} // namespace

PortLock::~PortLock()
{
    ::close (fd); // the lock goes with the last descriptor
}

PortLocking lockPort (const std::string& key, const std::string& folder)
{
    const auto path = (folder.empty() ? lockFolder() : folder) + "/mivo-updater-midi-" + key + ".lock";
    // Anyone may lock it: another user's update of the unit is refused too.
    const mode_t mask = ::umask (0);
    const int fd = ::open (path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    ::umask (mask);
    if (fd < 0)
        return { nullptr, {} }; // no lock to take: the port opens as it did without
    // Tried a few times: the holder may let go between our try and our look
    // at who holds it.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return { std::make_unique<PortLock> (fd), {} };
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        auto refusal = describeHolder (fd);
        if (refusal.find ("(process") != std::string::npos)
        {
            ::close (fd);
            return { nullptr, refusal };
        }
    }
    const auto refusal = describeHolder (fd);
    ::close (fd);
    return { nullptr, refusal };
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

std::string readProgramName (const std::string& commandLine)
{
    const auto first = commandLine.substr (0, commandLine.find ('\0'));
    const auto slash = first.rfind ('/');
    return slash == std::string::npos ? first : first.substr (slash + 1);
}
} // namespace platform::alsa

/*
 * Tells whether a path names an entry, appends bytes to a regular file, and reads one through a
 * handle. Appending and reading both judge the file by the descriptor they opened, and the reader
 * also looks at the path beforehand. An append reports failure as text, empty on success; a
 * reader's outcome is asked through isOpen().
 */
#include "platform/FileSystem.h"

#include "Descriptors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform
{
namespace
{
bool isRegularFile (const char* path)
{
    struct stat info;
    return ::stat (path, &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

// lstat does not follow a final link, so a dangling link counts as an entry.
bool entryExists (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0;
}

// O_NONBLOCK makes opening a FIFO nobody reads fail at once (ENXIO), and
// changes nothing for writing a regular file.
std::string appendToRegularFile (const std::string& path, const void* data, std::size_t size)
{
    int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return std::strerror (errno);

    std::string problem;
    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        problem = "not a regular file";

    const auto* bytes = static_cast<const char*> (data);
    while (problem.empty() && size > 0)
    {
        // A write may take only a part: of 10 bytes, 6 written leaves 4 for the next round.
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            problem = written < 0 ? std::strerror (errno) : "nothing was written";
        else
        {
            bytes += written;
            size -= (std::size_t) written;
        }
    }
    posix::closeDescriptor (fd);
    return problem;
}

// O_NONBLOCK changes nothing for reading a regular file.
RegularFileReader::RegularFileReader (const std::string& path)
{
    // Opening a device can have effects of its own, so it is refused before the open; the check
    // after it covers a path that changed in between.
    if (! isRegularFile (path.c_str()))
        return;

    handle = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info;
    if (handle >= 0 && (::fstat ((int) handle, &info) != 0 || ! S_ISREG (info.st_mode)))
        close();
}

RegularFileReader::~RegularFileReader()
{
    close();
}

bool RegularFileReader::isOpen() const
{
    return handle >= 0;
}

long long RegularFileReader::read (void* destination, std::size_t count)
{
    for (;;)
    {
        const auto result = ::read ((int) handle, destination, count);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

void RegularFileReader::close()
{
    if (handle >= 0)
        ::close ((int) handle);
    handle = -1;
}
} // namespace platform

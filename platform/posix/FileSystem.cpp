#include "platform/FileSystem.h"

#include "Descriptors.h"

#include <cerrno>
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

bool entryExists (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0;
}

bool canReadAndWrite (const std::string& path)
{
    return ::access (path.c_str(), R_OK | W_OK) == 0;
}

// O_NONBLOCK changes nothing for reading a regular file.
RegularFileReader::RegularFileReader (const std::string& path)
{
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

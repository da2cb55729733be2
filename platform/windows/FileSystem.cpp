/*
 * Appends to and reads disk files through Win32 handles, and asks whether a path exists. Both ways
 * of opening share reading, writing and deletion with other handles, then turn away whatever
 * GetFileType does not call a disk file. An append reports its outcome as text, empty for success;
 * a reader keeps its handle as a number from constructor through read to close, with -1 for
 * closed.
 */
#include "platform/FileSystem.h"

#include "Handles.h"

#include <algorithm>
#include <cstdint>

namespace platform
{
namespace
{
HANDLE handleOf (long long value)
{
    return reinterpret_cast<HANDLE> ((intptr_t) value);
}
} // namespace

// Not following links: the attributes of a link are those of the link itself.
bool entryExists (const std::string& path)
{
    return ::GetFileAttributesW (windows::wideFromUtf8 (path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// FILE_APPEND_DATA alone: every write goes to the end, as with O_APPEND.
std::string appendToRegularFile (const std::string& path, const void* data, std::size_t size)
{
    HANDLE file = ::CreateFileW (windows::wideFromUtf8 (path).c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (! windows::isValid (file))
        return windows::describeError (::GetLastError(), path);

    std::string problem;
    if (::GetFileType (file) != FILE_TYPE_DISK)
        problem = "not a regular file";

    const auto* bytes = static_cast<const char*> (data);
    while (problem.empty() && size > 0)
    {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so a larger size would be cut by the cast; 2.5 GiB goes out
        // as writes of 1, 1 and 0.5 GiB.
        const auto chunk = (DWORD) std::min<std::size_t> (size, 1u << 30);
        if (! ::WriteFile (file, bytes, chunk, &written, nullptr) || written == 0)
            problem = windows::describeError (::GetLastError(), path);
        bytes += written;
        size -= written;
    }
    windows::closeHandle (file);
    return problem;
}

// A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; a named
// pipe or a device opens, but is no disk file. Opening does not wait on either.
RegularFileReader::RegularFileReader (const std::string& path)
{
    HANDLE file = ::CreateFileW (windows::wideFromUtf8 (path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (! windows::isValid (file))
        return;

    BY_HANDLE_FILE_INFORMATION information {};
    if (::GetFileType (file) != FILE_TYPE_DISK || ! ::GetFileInformationByHandle (file, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        windows::closeHandle (file);
        return;
    }
    handle = (long long) (intptr_t) file;
}

RegularFileReader::~RegularFileReader()
{
    close();
}

bool RegularFileReader::isOpen() const
{
    return handle != -1;
}

long long RegularFileReader::read (void* destination, std::size_t count)
{
    DWORD read = 0;
    // One call gives at most 1 GiB, so a count below the one asked for need not be the end of the
    // file: that is 0, and -1 is a failure.
    const auto chunk = (DWORD) std::min<std::size_t> (count, 1u << 30);
    if (! ::ReadFile (handleOf (handle), destination, chunk, &read, nullptr))
        return -1;
    return read;
}

void RegularFileReader::close()
{
    // The -1 left behind makes a second call do nothing, which the destructor relies on after an
    // explicit close.
    if (handle != -1)
        ::CloseHandle (handleOf (handle));
    handle = -1;
}
} // namespace platform

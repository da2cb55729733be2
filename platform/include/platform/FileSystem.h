#pragma once

#include <cstddef>
#include <string>

// Paths are UTF-8 on every system.
namespace platform
{
// Whether the directory has an entry of that name, without following a
// link: a dangling link, a directory or an unreadable file is there.
bool entryExists (const std::string& path);

// Adds `size` bytes at the end of the regular file at `path` (created, mode
// 0644 on POSIX, when missing) in one write that the system places at the
// end even while other processes append to the same file. Never reads the
// file and never waits: a FIFO, a device or a directory is refused. Empty
// when every byte was written, otherwise the system's words for what failed
// ("Permission denied", "not a regular file").
//   POSIX: open with O_APPEND | O_NONBLOCK, fstat, write.
//   Windows: CreateFileW for FILE_APPEND_DATA, then GetFileType must say
//   FILE_TYPE_DISK, WriteFile.
std::string appendToRegularFile (const std::string& path, const void* data, std::size_t size);

// A read-only handle on a regular file, closed when it goes out of scope.
// Opening never waits: a FIFO, a terminal or a device can block an open or a
// read for ever, so the entry is checked before it is opened and the handle
// again after (the entry may have been replaced in between), and anything
// but a regular file (directories included) is refused.
//   POSIX: stat, open with O_NONBLOCK, fstat.
//   Windows: CreateFileW, then GetFileType must say FILE_TYPE_DISK and the
//   file must not be a directory.
class RegularFileReader
{
public:
    explicit RegularFileReader (const std::string& path);
    ~RegularFileReader();

    RegularFileReader (const RegularFileReader&) = delete;
    RegularFileReader& operator= (const RegularFileReader&) = delete;

    bool isOpen() const;

    // Bytes read (0 at the end of the file), or -1 when reading failed.
    long long read (void* destination, std::size_t count);

private:
    void close();

    // A descriptor on POSIX, a HANDLE on Windows.
    long long handle = -1;
};
} // namespace platform

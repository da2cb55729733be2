#pragma once

// Descriptor helpers and the stream state the POSIX sources share.

#include "platform/Streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix
{
// Closes `fd` unless it is already closed (-1), and marks it closed.
inline void closeDescriptor (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

// A pipe whose both ends are close-on-exec. Linux sets the flag as it makes
// the pipe (pipe2); elsewhere it is set just after (another thread that
// starts a program in that instant could pass the ends on).
inline bool openPipe (int ends[2])
{
   #if defined(__linux__)
    return ::pipe2 (ends, O_CLOEXEC) == 0;
   #else
    if (::pipe (ends) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        ::fcntl (ends[i], F_SETFD, FD_CLOEXEC);
    return true;
   #endif
}

inline void makeNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}
} // namespace platform::posix

namespace platform
{
// A stream's descriptor; a standard stream's is not ours to close.
struct Descriptor
{
    int fd = -1;
    bool owned = true;

    bool isOpen() const { return fd >= 0; }

    void close()
    {
        if (owned)
            posix::closeDescriptor (fd);
        fd = -1;
    }
};

struct InputStream::Impl : Descriptor
{
};

struct OutputStream::Impl : Descriptor
{
};

struct Interrupt::Impl
{
    int ends[2] { -1, -1 }; // readable while raised
};

inline InputStream makeInputStream (int fd, bool owned = true)
{
    return InputStream (std::unique_ptr<InputStream::Impl> (new InputStream::Impl { { fd, owned } }));
}

inline OutputStream makeOutputStream (int fd, bool owned = true)
{
    return OutputStream (std::unique_ptr<OutputStream::Impl> (new OutputStream::Impl { { fd, owned } }));
}
} // namespace platform

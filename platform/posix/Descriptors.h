#pragma once

// Descriptor helpers and the stream state the POSIX sources share.

#include "platform/Streams.h"

#include <functional>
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

// A stream whose bytes are not its descriptor's own to read or write (the
// ALSA sequencer's events): it reads or writes them in its own way, and its
// descriptor, not owned, is only the one it waits on.
struct StreamSource
{
    virtual ~StreamSource() = default;
    virtual Transfer read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt) = 0;
};

struct StreamSink
{
    virtual ~StreamSink() = default;
    virtual Transfer write (const void* bytes, std::size_t size, Deadline deadline) = 0;
    // OutputStream::dropUnsent: a sink that holds nothing of what was written
    // apart from its reader keeps this default.
    virtual void dropUnsent() {}
};

struct InputStream::Impl : Descriptor
{
    std::unique_ptr<StreamSource> source; // null: the descriptor's own bytes
};

struct OutputStream::Impl : Descriptor
{
    std::unique_ptr<StreamSink> sink; // null: the descriptor's own bytes
};

struct Interrupt::Impl
{
    int ends[2] { -1, -1 }; // readable while raised
};

inline InputStream makeInputStream (int fd, bool owned = true)
{
    return InputStream (std::unique_ptr<InputStream::Impl> (new InputStream::Impl { { fd, owned }, nullptr }));
}

inline OutputStream makeOutputStream (int fd, bool owned = true)
{
    return OutputStream (std::unique_ptr<OutputStream::Impl> (new OutputStream::Impl { { fd, owned }, nullptr }));
}

// A stream read by `source`, which waits on `fd`.
inline InputStream makeInputStream (int fd, std::unique_ptr<StreamSource> source)
{
    return InputStream (std::unique_ptr<InputStream::Impl> (new InputStream::Impl { { fd, false }, std::move (source) }));
}

inline OutputStream makeOutputStream (int fd, std::unique_ptr<StreamSink> sink)
{
    return OutputStream (std::unique_ptr<OutputStream::Impl> (new OutputStream::Impl { { fd, false }, std::move (sink) }));
}

namespace posix
{
enum class Readiness
{
    ready, // or poll failed: the next read or write says why
    timedOut,
    interrupted
};

// Waits until `fd` has `events` (poll's), the interrupt (if any) is raised or
// the deadline has passed.
Readiness waitFor (int fd, short events, Deadline deadline, const Interrupt* interrupt);

// Moves bytes at once, without waiting: how many moved, or -errno (-EAGAIN
// when none can move yet).
using ReadNow = std::function<long (void* buffer, std::size_t size)>;
using WriteNow = std::function<long (const void* bytes, std::size_t size)>;

// A stream's read and write, whatever moves its bytes (the descriptor's own
// read() and write(), or alsa-lib's raw MIDI calls): waits on `fd` for bytes
// or room, retries, and says how it ended as InputStream::read and
// OutputStream::write do.
Transfer readWhenReady (int fd, void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt,
                        const ReadNow& readNow);
Transfer writeWhenReady (int fd, const void* bytes, std::size_t size, Deadline deadline, const WriteNow& writeNow);
} // namespace posix
} // namespace platform

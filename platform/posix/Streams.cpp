/*
 * Gives streams their deadlines and interrupts on top of poll(). A read or write goes to the
 * stream's own source or sink if it has one, otherwise to readWhenReady or writeWhenReady with a
 * function that makes one system call and returns a count or -errno. Reading waits first and then
 * reads; writing tries first and waits only when nothing fits. An interrupt is a pipe that waitFor
 * watches beside the stream's descriptor, so raising it ends a read's wait.
 */
#include "Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace platform
{
namespace
{
// poll()'s time-out for `deadline`: -1 waits for ever, rounded up so that a
// wait never ends before the deadline.
int pollTimeoutFor (Deadline deadline)
{
    if (deadline == Deadline::max())
        return -1;
    // With 0.2 ms left this gives 1, not 0, which would make poll return at once and the caller
    // spin. The cap keeps a distant deadline within int: 30 days are 2592000000 ms, cut to
    // 1073741824, after which waitFor waits again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Deadline::clock::now()).count();
    return (int) std::clamp<long long> (left, 0, 1 << 30);
}

// A read()'s or a write()'s result as ReadNow and WriteNow give it.
long countOrError (ssize_t result)
{
    return result < 0 ? -(long) errno : (long) result;
}
} // namespace

namespace posix
{
Readiness waitFor (int fd, short events, Deadline deadline, const Interrupt* interrupt)
{
    for (;;)
    {
        // poll skips a negative descriptor and leaves its revents 0, so having no interrupt needs
        // no separate call.
        pollfd watched[2] = { { fd, events, 0 }, { interrupt != nullptr ? interrupt->impl().ends[0] : -1, POLLIN, 0 } };
        const int result = ::poll (watched, 2, pollTimeoutFor (deadline));
        if (result < 0 && errno == EINTR)
            continue;
        // Looked at before the descriptor, so an interrupt wins when both are ready. The pipe is
        // not drained here: later waits are interrupted too until clear() is called.
        if (watched[1].revents != 0)
            return Readiness::interrupted;
        if (result == 0)
        {
            if (Deadline::clock::now() < deadline)
                continue; // woken a little early
            return Readiness::timedOut;
        }
        return Readiness::ready;
    }
}

Transfer readWhenReady (int fd, void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt,
                        const ReadNow& readNow)
{
    for (;;)
    {
        switch (waitFor (fd, POLLIN, deadline, interrupt))
        {
            case Readiness::interrupted:
                return { 0, StreamStatus::interrupted };
            case Readiness::timedOut:
                return { 0, StreamStatus::timedOut };
            case Readiness::ready:
                break;
        }

        const auto count = readNow (buffer, size);
        if (count > 0)
            return { (std::size_t) count, StreamStatus::complete };
        if (count == 0)
            return { 0, StreamStatus::ended };
        // Not an end: the bytes may have gone to another reader after the poll. The deadline is a
        // point in time, so waiting again does not extend it.
        if (count != -EINTR && count != -EAGAIN)
            return { 0, StreamStatus::failed };
    }
}

Transfer writeWhenReady (int fd, const void* bytes, std::size_t size, Deadline deadline, const WriteNow& writeNow)
{
    Transfer done { 0, StreamStatus::complete };
    while (done.bytes < size)
    {
        // Writing before waiting lets bytes that fit through even after the deadline. If 6 of 10
        // bytes go and then no room comes in time, the result is 6 with timedOut, so the caller
        // knows where it stopped.
        const auto written = writeNow (static_cast<const char*> (bytes) + done.bytes, size - done.bytes);
        if (written > 0)
        {
            done.bytes += (std::size_t) written;
        }
        else if (written == -EINTR)
        {
            continue;
        }
        else if (written == -EAGAIN)
        {
            // Writable, or an error that the next write reports.
            if (Deadline::clock::now() >= deadline || waitFor (fd, POLLOUT, deadline, nullptr) == Readiness::timedOut)
                return { done.bytes, StreamStatus::timedOut };
        }
        else
        {
            return { done.bytes, written == -EPIPE ? StreamStatus::ended : StreamStatus::failed };
        }
    }
    return done;
}
} // namespace posix

//==============================================================================
Interrupt::Interrupt() : state (std::make_unique<Impl>())
{
    // raise() must not block on a full pipe, and clear() relies on an empty one failing its read.
    // If no pipe could be made, the ends stay -1.
    if (posix::openPipe (state->ends))
        for (int end : state->ends)
            posix::makeNonBlocking (end);
}

Interrupt::~Interrupt()
{
    posix::closeDescriptor (state->ends[0]);
    posix::closeDescriptor (state->ends[1]);
}

void Interrupt::raise()
{
    const char wake = 0;
    // A full pipe ends the loop as well: it is already readable, so the interrupt is raised
    // without another byte.
    while (::write (state->ends[1], &wake, 1) < 0 && errno == EINTR)
    {
    }
}

void Interrupt::clear()
{
    char drained[64];
    // Takes out the bytes of repeated raises together: 70 of them go as 64, then 6, then a read
    // that finds nothing.
    while (::read (state->ends[0], drained, sizeof (drained)) > 0)
    {
    }
}

//==============================================================================
Transfer InputStream::read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt)
{
    // An interrupt without a pipe could never wake the read, so the read fails instead of waiting.
    if (! isOpen() || (interrupt != nullptr && interrupt->impl().ends[0] < 0))
        return { 0, StreamStatus::failed };
    if (state->source != nullptr)
        return state->source->read (buffer, size, deadline, interrupt);
    return posix::readWhenReady (state->fd, buffer, size, deadline, interrupt,
                                 [fd = state->fd] (void* to, std::size_t most) { return countOrError (::read (fd, to, most)); });
}

//==============================================================================
Transfer OutputStream::write (const void* bytes, std::size_t size, Deadline deadline)
{
    if (! isOpen())
        return { 0, StreamStatus::failed };
    if (state->sink != nullptr)
        return state->sink->write (bytes, size, deadline);
    return posix::writeWhenReady (state->fd, bytes, size, deadline, [fd = state->fd] (const void* from, std::size_t most) {
        return countOrError (::write (fd, from, most));
    });
}

// Only a sink (a raw MIDI device's) holds bytes apart from its reader.
void OutputStream::dropUnsent()
{
    if (isOpen() && state->sink != nullptr)
        state->sink->dropUnsent();
}

//==============================================================================
Pipe makePipe()
{
    int ends[2];
    if (! posix::openPipe (ends))
        return {};
    // Our own pipe: the write end keeps its deadlines.
    posix::makeNonBlocking (ends[1]);
    // The read end may stay blocking because readWhenReady polls before it reads.
    return { makeInputStream (ends[0]), makeOutputStream (ends[1]) };
}

InputStream standardInput()
{
    return makeInputStream (STDIN_FILENO, false);
}

OutputStream standardOutput()
{
    return makeOutputStream (STDOUT_FILENO, false);
}
} // namespace platform

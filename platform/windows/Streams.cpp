/*
 * Moves bytes through pipes and standard streams, and reports each transfer as a byte count with
 * the reason it stopped. An overlapped handle goes through overlappedTransfer, which can cancel at
 * the deadline or, for reads, on an interrupt. A synchronous handle cannot be given up that way,
 * so a read first polls a pipe or waits on a console before it calls ReadFile, and a write simply
 * blocks. The pipes made here are named ones, with names kept apart by a process-wide counter.
 */
#include "Handles.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform
{
namespace windows
{
namespace
{
// A synchronous pipe (a standard stream someone else made) is looked at this
// often while a read waits on it.
constexpr DWORD synchronousPipePollMs = 1;

DWORD chunkOf (std::size_t size)
{
    return (DWORD) std::min<std::size_t> (size, 1u << 30);
}

// The other end having gone away, or a file having run out, is the normal close of a stream and so
// is told apart from a real failure.
StreamStatus statusOfError (DWORD error)
{
    switch (error)
    {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
        case ERROR_HANDLE_EOF:
            return StreamStatus::ended;
        default:
            return StreamStatus::failed;
    }
}

// An event for one overlapped transfer.
struct Overlapped
{
    // Manual reset, because the event is looked at twice: an automatic one would be used up by
    // waitFor, and GetOverlappedResult could then wait on it for ever.
    Overlapped() { io.hEvent = ::CreateEventW (nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { closeHandle (io.hEvent); }
    // The system holds the address of `io` while a transfer is pending, so the structure has to
    // stay where it is.
    Overlapped (const Overlapped&) = delete;
    Overlapped& operator= (const Overlapped&) = delete;

    OVERLAPPED io {};
};

enum class Wake
{
    done,
    timedOut,
    interrupted
};

// Waits for the transfer, the interrupt or the deadline, whichever comes first.
Wake waitFor (HANDLE transferDone, Deadline deadline, const Interrupt* interrupt)
{
    HANDLE waits[2] = { transferDone, interrupt != nullptr ? interrupt->impl().event : INVALID_HANDLE_VALUE };
    const DWORD count = interrupt != nullptr ? 2 : 1;
    for (;;)
    {
        const auto result = ::WaitForMultipleObjects (count, waits, FALSE, waitTimeFor (deadline));
        // When both handles are signalled the lower index is returned, so a finished transfer wins
        // over an interrupt.
        if (result == WAIT_OBJECT_0)
            return Wake::done;
        if (result == WAIT_OBJECT_0 + 1)
            return Wake::interrupted;
        // A time-out before the deadline only means that the wait was capped: with 60 days left,
        // waitTimeFor gives INFINITE - 1, about 49.7 days, and the loop waits again for the rest.
        // A failed wait also ends here, as timedOut, rather than looping.
        if (Deadline::clock::now() >= deadline || result != WAIT_TIMEOUT)
            return Wake::timedOut;
    }
}

// Starts an overlapped transfer and waits for it within the deadline. A
// transfer that has to be given up is cancelled; what it moved until then
// is reported with the reason it was given up.
template <typename Start>
Transfer overlappedTransfer (HANDLE handle, Deadline deadline, const Interrupt* interrupt, Start start)
{
    Overlapped overlapped;
    if (! isValid (overlapped.io.hEvent))
        return { 0, StreamStatus::failed };

    Wake wake = Wake::done;
    // A transfer that finishes at once skips the wait, and its byte count is collected below like
    // that of a pending one.
    if (! start (&overlapped.io))
    {
        const auto error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            return { 0, statusOfError (error) };

        wake = waitFor (overlapped.io.hEvent, deadline, interrupt);
        if (wake != Wake::done)
            ::CancelIoEx (handle, &overlapped.io);
    }

    DWORD moved = 0;
    // CancelIoEx only asks for the cancellation. Waiting here (TRUE) until the system has let go
    // of the transfer is what allows `overlapped` and the caller's buffer to go out of use on
    // return; otherwise it could still write into them.
    if (! ::GetOverlappedResult (handle, &overlapped.io, &moved, TRUE))
    {
        const auto error = ::GetLastError();
        if (error != ERROR_OPERATION_ABORTED)
            return { moved, statusOfError (error) };
    }
    // The transfer may have finished just before the cancellation reached it, so `moved` can be
    // more than 0 beside timedOut or interrupted. Callers have to look at both.
    switch (wake)
    {
        case Wake::interrupted: return { moved, StreamStatus::interrupted };
        case Wake::timedOut:    return { moved, StreamStatus::timedOut };
        case Wake::done:        break;
    }
    return { moved, StreamStatus::complete };
}

bool isRaised (const Interrupt* interrupt)
{
    return interrupt != nullptr && ::WaitForSingleObject (interrupt->impl().event, 0) == WAIT_OBJECT_0;
}

// A synchronous pipe cannot be waited on: it is asked how much it holds until
// it holds something, has ended, or the wait is over.
Transfer readSynchronousPipe (HANDLE handle, void* buffer, std::size_t size, Deadline deadline,
                              const Interrupt* interrupt)
{
    for (;;)
    {
        DWORD available = 0;
        if (! ::PeekNamedPipe (handle, nullptr, 0, nullptr, &available, nullptr))
            return { 0, statusOfError (::GetLastError()) };
        if (available > 0)
        {
            DWORD count = 0;
            // Asking for no more than the pipe holds keeps ReadFile from blocking past the
            // deadline: with room for 4096 bytes and 10 available, it reads 10.
            if (! ::ReadFile (handle, buffer, std::min (chunkOf (size), available), &count, nullptr))
                return { 0, statusOfError (::GetLastError()) };
            return { count, StreamStatus::complete };
        }
        // Tested only after the look into the pipe, so a deadline already past still yields the
        // bytes that are there.
        if (Deadline::clock::now() >= deadline)
            return { 0, StreamStatus::timedOut };
        if (interrupt != nullptr)
        {
            // Waiting on the event takes the place of the sleep, so an interrupt is noticed at
            // once and not at the next poll.
            if (::WaitForSingleObject (interrupt->impl().event, synchronousPipePollMs) == WAIT_OBJECT_0)
                return { 0, StreamStatus::interrupted };
        }
        else
        {
            ::Sleep (synchronousPipePollMs);
        }
    }
}

// A standard input someone else made: a pipe, a file or a console.
Transfer readSynchronous (HANDLE handle, void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt)
{
    const auto type = ::GetFileType (handle);
    if (type == FILE_TYPE_PIPE)
        return readSynchronousPipe (handle, buffer, size, deadline, interrupt);

    // A console handle is signalled while it holds input.
    if (type == FILE_TYPE_CHAR)
        switch (waitFor (handle, deadline, interrupt))
        {
            case Wake::interrupted: return { 0, StreamStatus::interrupted };
            case Wake::timedOut:    return { 0, StreamStatus::timedOut };
            case Wake::done:        break;
        }

    // A disk file comes here directly, with neither deadline nor interrupt looked at. A read that
    // succeeds with no bytes is the end of the input.
    DWORD count = 0;
    if (! ::ReadFile (handle, buffer, chunkOf (size), &count, nullptr))
        return { 0, statusOfError (::GetLastError()) };
    return { count, count > 0 ? StreamStatus::complete : StreamStatus::ended };
}

std::atomic<unsigned long> pipeNumber { 0 };
} // namespace

NamedPipeEnds makeNamedPipe (bool inbound, bool otherOverlapped, bool otherInheritable)
{
    // The process ID keeps the names of running processes apart, and the atomic counter those of
    // threads calling at the same time. FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the
    // name is taken all the same.
    const auto name = L"\\\\.\\pipe\\mivo-" + std::to_wstring (::GetCurrentProcessId()) + L"-"
                      + std::to_wstring (++pipeNumber);
    NamedPipeEnds ends;
    ends.ours = ::CreateNamedPipeW (name.c_str(),
                                    (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED
                                        | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    65536, 65536, 0, nullptr);
    if (! isValid (ends.ours))
    {
        ends.error = ::GetLastError();
        return ends;
    }

    SECURITY_ATTRIBUTES inheritance { sizeof (SECURITY_ATTRIBUTES), nullptr, otherInheritable ? TRUE : FALSE };
    // Opening the name connects the client end straight away, so the server end needs no
    // ConnectNamedPipe.
    ends.other = ::CreateFileW (name.c_str(), inbound ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                                &inheritance, OPEN_EXISTING, otherOverlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (! isValid (ends.other))
    {
        // Kept before the close, which may overwrite the last error. closeHandle also resets
        // `ours`, so a failure leaves both ends invalid.
        ends.error = ::GetLastError();
        closeHandle (ends.ours);
    }
    return ends;
}
} // namespace windows

using windows::closeHandle;
using windows::isValid;

//==============================================================================
Interrupt::Interrupt() : state (std::make_unique<Impl>())
{
    // Manual reset, so that a raised interrupt stays raised for every read until clear().
    state->event = ::CreateEventW (nullptr, TRUE, FALSE, nullptr);
}

Interrupt::~Interrupt()
{
    closeHandle (state->event);
}

void Interrupt::raise()
{
    ::SetEvent (state->event);
}

void Interrupt::clear()
{
    ::ResetEvent (state->event);
}

//==============================================================================
Transfer InputStream::read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt)
{
    if (! isOpen() || (interrupt != nullptr && ! isValid (interrupt->impl().event)))
        return { 0, StreamStatus::failed };
    // An interrupt already raised wins over waiting data. For a synchronous file this is the one
    // place where it is noticed.
    if (windows::isRaised (interrupt))
        return { 0, StreamStatus::interrupted };
    if (! state->overlapped)
        return windows::readSynchronous (state->handle, buffer, size, deadline, interrupt);

    const auto handle = state->handle;
    for (;;)
    {
        // The deadline is a point in time, so going round again after an empty read does not
        // lengthen the wait. If an interrupt came together with bytes, the bytes are returned as
        // complete, and the next read reports the interrupt if it is still raised.
        const auto got = windows::overlappedTransfer (handle, deadline, interrupt, [&] (OVERLAPPED* io) {
            return ::ReadFile (handle, buffer, windows::chunkOf (size), nullptr, io) != FALSE;
        });
        // Bytes that came before the read was given up are not lost.
        if (got.bytes > 0)
            return { got.bytes, StreamStatus::complete };
        // A pipe may complete a read with no bytes (a zero-length write); wait on.
        if (got.status != StreamStatus::complete)
            return got;
    }
}

//==============================================================================
Transfer OutputStream::write (const void* bytes, std::size_t size, Deadline deadline)
{
    if (! isOpen())
        return { 0, StreamStatus::failed };

    const auto handle = state->handle;
    Transfer done { 0, StreamStatus::complete };
    // One deadline covers all chunks together. A size of 0 is complete without a call to
    // WriteFile.
    while (done.bytes < size)
    {
        const auto* next = static_cast<const char*> (bytes) + done.bytes;
        const auto chunk = windows::chunkOf (size - done.bytes);
        Transfer step;
        if (state->overlapped)
        {
            step = windows::overlappedTransfer (handle, deadline, nullptr, [&] (OVERLAPPED* io) {
                return ::WriteFile (handle, next, chunk, nullptr, io) != FALSE;
            });
        }
        else
        {
            DWORD count = 0;
            step = ::WriteFile (handle, next, chunk, &count, nullptr)
                       ? Transfer { count, StreamStatus::complete }
                       : Transfer { count, windows::statusOfError (::GetLastError()) };
        }
        // Added before the status is tested, so the count includes what a step moved before it was
        // given up.
        done.bytes += step.bytes;
        if (step.status != StreamStatus::complete)
            return { done.bytes, step.status };
    }
    return done;
}

// Windows' streams are pipes and standard streams only: what they hold is the reader's.
void OutputStream::dropUnsent() {}

//==============================================================================
Pipe makePipe()
{
    // We read from `ours` and write to `other`. Neither end is inheritable: a child holding the
    // write end would keep the reader from seeing the stream end.
    const auto ends = windows::makeNamedPipe (true, true, false);
    if (! isValid (ends.ours))
        return {};
    return { makeInputStream (ends.ours, true), makeOutputStream (ends.other, true) };
}

InputStream standardInput()
{
    // Not owned, so closing the stream leaves the process's handle open. Without a standard input
    // the handle is not valid and reads fail.
    return makeInputStream (::GetStdHandle (STD_INPUT_HANDLE), false, false);
}

OutputStream standardOutput()
{
    return makeOutputStream (::GetStdHandle (STD_OUTPUT_HANDLE), false, false);
}
} // namespace platform

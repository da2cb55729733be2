#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

// Byte streams with deadlines: the pipes to a device program, a program's
// own standard input and output. Reads wait for bytes, the end of the
// stream, a deadline or an Interrupt; writes wait for room no longer than
// their deadline.
namespace platform
{
using Deadline = std::chrono::steady_clock::time_point;

enum class StreamStatus
{
    complete,    // read: some bytes arrived; write: every byte was written
    timedOut,    // the deadline passed first (a write may have written part)
    interrupted, // the Interrupt was raised
    ended,       // read: the writer closed its end; write: nobody reads any more
    failed       // any other error
};

struct Transfer
{
    std::size_t bytes = 0;
    StreamStatus status = StreamStatus::failed;
};

// Wakes a read that waits on another thread. Raised, it stays raised (every
// read given it returns at once) until cleared.
class Interrupt
{
public:
    Interrupt();
    ~Interrupt();
    Interrupt (const Interrupt&) = delete;
    Interrupt& operator= (const Interrupt&) = delete;

    void raise();
    void clear();

    struct Impl;
    Impl& impl() const { return *state; }

private:
    std::unique_ptr<Impl> state;
};

class InputStream
{
public:
    struct Impl;

    InputStream(); // closed
    explicit InputStream (std::unique_ptr<Impl> impl);
    ~InputStream();
    InputStream (InputStream&&) noexcept;
    InputStream& operator= (InputStream&&) noexcept;

    bool isOpen() const;
    void close();

    // Waits until bytes are available, the stream has ended, `deadline` has
    // passed or `interrupt` is raised, then reads what is there (at most
    // `size` bytes).
    Transfer read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt = nullptr);

private:
    std::unique_ptr<Impl> state;
};

class OutputStream
{
public:
    struct Impl;

    OutputStream(); // closed
    explicit OutputStream (std::unique_ptr<Impl> impl);
    ~OutputStream();
    OutputStream (OutputStream&&) noexcept;
    OutputStream& operator= (OutputStream&&) noexcept;

    bool isOpen() const;
    void close();

    // Writes all `size` bytes unless `deadline` passes first, or the reader
    // has gone. The deadline holds on the pipes this library makes; a
    // standard output handed over by someone else may block as a plain write does.
    Transfer write (const void* bytes, std::size_t size, Deadline deadline);

    // Drops what was written and has not yet gone out, where the system holds
    // it apart from the reader (a raw MIDI device's buffer): nothing more of
    // it goes out, and closing the stream does not wait for it. What a pipe
    // or a standard stream holds is its reader's already: nothing to drop.
    void dropUnsent();

private:
    std::unique_ptr<Impl> state;
};

// Both ends of a new pipe, neither inherited by programs started later.
// Both are closed when the system could not make one.
struct Pipe
{
    InputStream readEnd;
    OutputStream writeEnd;
};
Pipe makePipe();

// This program's standard input and output. Not owned: closing the stream
// object leaves the stream itself open.
InputStream standardInput();
OutputStream standardOutput();
} // namespace platform

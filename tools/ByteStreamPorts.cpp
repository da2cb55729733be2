/*
 * Carries MIDI messages over file descriptors. The input runs a reader thread that waits on the
 * stream and on a wake pipe, feeds what it reads to the parser and hands complete messages to the
 * receiver; stop() writes to the pipe to end that thread. The output writes on the caller's thread
 * and waits in short slices when the stream is full. Both report a broken stream through their
 * disconnect handler.
 */
#include "ByteStreamPorts.h"

#include "FileDescriptors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int readChunkSize = 4096;
// The longest wait before shouldGiveUp is asked again.
constexpr int writablePollMs = 20;
} // namespace

//==============================================================================
ByteStreamMidiInput::ByteStreamMidiInput (int fileDescriptor, MidiReceiver& receiverToUse, DisconnectHandler handler)
    : fd (fileDescriptor), receiver (receiverToUse), onDisconnect (std::move (handler))
{
}

ByteStreamMidiInput::~ByteStreamMidiInput()
{
    stop();
}

void ByteStreamMidiInput::start()
{
    // A reader that ended by itself stays joinable, so starting again does nothing until stop()
    // has been called.
    if (reader.joinable())
        return;

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        onDisconnect();
        return;
    }

    reader = std::thread ([this] { readUntilStopped(); });
}

// The receiver and, once reading has begun, the disconnect handler run on the reader thread, so
// they must not call this: a thread cannot join itself.
void ByteStreamMidiInput::stop()
{
    if (! reader.joinable())
        return;

    const char wake = 0;
    while (::write (wakePipe[1], &wake, 1) < 0 && errno == EINTR)
    {
    }

    // Join before closing, or the reader could still be polling a closed descriptor.
    reader.join();
    closeDescriptor (wakePipe[0]);
    closeDescriptor (wakePipe[1]);
}

void ByteStreamMidiInput::readUntilStopped()
{
    for (;;)
    {
        pollfd watched[2] = { { fd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            onDisconnect();
            return;
        }

        // Checked first, so a stop wins over bytes that are still waiting.
        if (watched[1].revents != 0)
            return;

        // Any event counts, hang-up and error included; the read then tells whether bytes, the end
        // or a failure came.
        if (watched[0].revents != 0 && ! readAvailableBytes())
        {
            onDisconnect();
            return;
        }
    }
}

// False once the stream has ended or failed.
bool ByteStreamMidiInput::readAvailableBytes()
{
    juce::uint8 buffer[readChunkSize];
    const auto count = ::read (fd, buffer, sizeof (buffer));

    if (count < 0)
        return errno == EINTR || errno == EAGAIN;

    if (count == 0)
        return false;

    parser.feed (buffer, (size_t) count,
                 [this] (const juce::MidiMessage& message) { receiver.handleIncomingMidiMessage (this, message); });
    return true;
}

//==============================================================================
ByteStreamMidiOutput::ByteStreamMidiOutput (int fileDescriptor, DisconnectHandler handler, GiveUpQuery giveUp)
    : fd (fileDescriptor), onDisconnect (std::move (handler)), shouldGiveUp (std::move (giveUp))
{
}

void ByteStreamMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    sendMessageBefore (message, Deadline::max());
}

// The deadline works only with a non-blocking descriptor, since a blocking write never reports
// EAGAIN. After false, part of the message may already be sent. A disconnect gives true and is
// told through the handler, once, because exchange() lets only the first failure through.
bool ByteStreamMidiOutput::sendMessageBefore (const juce::MidiMessage& message, Deadline deadline)
{
    auto* bytes = message.getRawData();
    auto remaining = (size_t) message.getRawDataSize();

    while (remaining > 0 && ! disconnected)
    {
        const auto written = ::write (fd, bytes, remaining);
        if (written > 0)
        {
            bytes += written;
            remaining -= (size_t) written;
        }
        else if (written < 0 && errno == EINTR)
        {
            continue;
        }
        else if (written < 0 && errno == EAGAIN)
        {
            if (! waitUntilWritable (deadline))
                return false;
        }
        else if (! disconnected.exchange (true))
        {
            onDisconnect();
        }
    }
    return true;
}

// False when the caller gave up, or the deadline passed, before there was room.
bool ByteStreamMidiOutput::waitUntilWritable (Deadline deadline)
{
    for (;;)
    {
        if (shouldGiveUp && shouldGiveUp())
            return false;

        const auto now = Deadline::clock::now();
        if (now >= deadline)
            return false;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 in a busy loop. The
        // minimum is taken in 64 bits because the time left until Deadline::max() does not fit an
        // int.
        const auto untilDeadline = std::chrono::ceil<std::chrono::milliseconds> (deadline - now).count();
        pollfd watched { fd, POLLOUT, 0 };
        if (::poll (&watched, 1, (int) std::min<juce::int64> (writablePollMs, untilDeadline)) != 0)
            return true; // writable, or an error that the next write reports
    }
}

/*
 * Turns a raw byte stream into MIDI messages and messages back into bytes. Incoming bytes are read
 * on a thread that start() creates, pass through the parser and reach the receiver on that same
 * thread, until stop() has joined it. Outgoing bytes are written on the caller's own thread, in
 * short waits between which the send can be given up.
 */
#include "ByteStreamPorts.h"

namespace
{
constexpr int readChunkSize = 4096;
constexpr auto writableWait = std::chrono::milliseconds (20);
} // namespace

//==============================================================================
ByteStreamMidiInput::ByteStreamMidiInput (platform::InputStream& streamToRead, MidiReceiver& receiverToUse)
    : stream (streamToRead), receiver (receiverToUse)
{
}

ByteStreamMidiInput::~ByteStreamMidiInput()
{
    stop();
}

void ByteStreamMidiInput::start()
{
    // A reader that ended by itself is still joinable, so start() does nothing until stop() has
    // joined it.
    if (reader.joinable())
        return;

    // A request left raised by an earlier stop() would interrupt the new reader's first read.
    stopRequest.clear();
    reader = std::thread ([this] { readUntilStopped(); });
}

void ByteStreamMidiInput::stop()
{
    if (! reader.joinable())
        return;

    stopRequest.raise();
    reader.join();
}

void ByteStreamMidiInput::readUntilStopped()
{
    juce::uint8 buffer[readChunkSize];
    for (;;)
    {
        const auto got = stream.read (buffer, sizeof (buffer), platform::Deadline::max(), &stopRequest);
        switch (got.status)
        {
            case platform::StreamStatus::complete:
                parser.feed (buffer, got.bytes, [this] (const juce::MidiMessage& message) {
                    receiver.handleIncomingMidiMessage (this, message);
                });
                break;
            case platform::StreamStatus::interrupted:
                return;
            case platform::StreamStatus::timedOut:
                break;
            case platform::StreamStatus::ended:
            case platform::StreamStatus::failed:
                receiver.portDisconnected (this);
                return;
        }
    }
}

//==============================================================================
ByteStreamMidiOutput::ByteStreamMidiOutput (platform::OutputStream& streamToWrite) : stream (streamToWrite)
{
}

void ByteStreamMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    sendMessageBefore (message, Deadline::max());
}

// While there is no room the write returns every 20 ms, so that the caller is
// asked whether to give up, until the send's own deadline.
bool ByteStreamMidiOutput::sendMessageBefore (const juce::MidiMessage& message, Deadline deadline)
{
    auto* bytes = message.getRawData();
    auto remaining = (size_t) message.getRawDataSize();

    while (remaining > 0 && ! gone.hasFired())
    {
        const auto now = Deadline::clock::now();
        // With 50 ms left the waits are about 20, 20 and 10 ms: the last one is cut short at the
        // deadline.
        const auto waitUntil = deadline - now > writableWait ? now + writableWait : deadline;
        const auto written = stream.write (bytes, remaining, waitUntil);
        // A write may time out with part of the bytes gone: if 100 of 300 went out, the next one
        // starts at byte 100 with 200 left.
        bytes += written.bytes;
        remaining -= written.bytes;

        switch (written.status)
        {
            case platform::StreamStatus::complete:
                break;
            case platform::StreamStatus::timedOut:
            case platform::StreamStatus::interrupted:
                if ((shouldGiveUp && shouldGiveUp()) || Deadline::clock::now() >= deadline)
                    return false;
                break;
            case platform::StreamStatus::ended:
            case platform::StreamStatus::failed:
                gone.fire();
                break;
        }
    }
    // Also reached once the peer has gone: false is kept for giving up, and the loss is told
    // through `gone`.
    return true;
}

#pragma once

#include "MidiPorts.h"
#include "MidiStreamParser.h"

#include "platform/Streams.h"

#include <functional>
#include <thread>

// MIDI ports over a raw MIDI 1.0 byte stream: a pipe to a device program, a
// program's own stdin/stdout, a serial bridge. Neither port owns its stream.
// The peer has gone at the end of the stream, at a read error, or at a write
// to a stream nobody reads any more: the input tells its receiver
// (portDisconnected, on its reader thread), the output its tellWhenGone
// (on the sending thread).

// Reads the stream on a thread of its own and hands every complete message to
// the receiver, as a MIDI port's receive thread does.
class ByteStreamMidiInput : public MidiInputPort
{
public:
    ByteStreamMidiInput (platform::InputStream& stream, MidiReceiver& receiver);
    ~ByteStreamMidiInput() override;

    void start() override;
    void stop() override;

private:
    void readUntilStopped();

    platform::InputStream& stream;
    MidiReceiver& receiver;
    MidiStreamParser parser;

    platform::Interrupt stopRequest;
    std::thread reader;
};

// Writes each message's bytes to the stream. A write that would block waits
// for room, asking the giveUpSendsWhen query about every 20 ms and giving up
// at the send's deadline (where the stream keeps deadlines: see
// platform::OutputStream::write). After the peer has gone every send does nothing.
class ByteStreamMidiOutput : public MidiOutputPort
{
public:
    explicit ByteStreamMidiOutput (platform::OutputStream& stream);

    void sendMessageNow (const juce::MidiMessage& message) override;
    bool sendMessageBefore (const juce::MidiMessage& message, Deadline deadline) override;
    // Set before the first send.
    void giveUpSendsWhen (std::function<bool()> query) override { shouldGiveUp = std::move (query); }
    void tellWhenGone (std::function<void()> onGone) override { gone.tellWhenGone (std::move (onGone)); }
    // What the stream holds apart from its reader (platform::OutputStream::dropUnsent).
    void dropUnsent() override { stream.dropUnsent(); }
    bool isDisconnected() const { return gone.hasFired(); }

private:
    platform::OutputStream& stream;
    std::function<bool()> shouldGiveUp;
    PortGoneSignal gone;
};

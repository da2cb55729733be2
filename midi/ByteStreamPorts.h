#pragma once

#include "MidiPorts.h"
#include "MidiStreamParser.h"

#include "platform/Streams.h"

#include <atomic>
#include <functional>
#include <thread>

// MIDI ports over a raw MIDI 1.0 byte stream: a pipe to a device program, a
// program's own stdin/stdout, a serial bridge. Neither port owns its stream.

// Called once when the peer has gone: end of stream, a read error, or a
// write to a stream nobody reads any more.
using DisconnectHandler = std::function<void()>;

// Reads the stream on a thread of its own and hands every complete message to
// the receiver, as a MIDI port's receive thread does.
class ByteStreamMidiInput : public MidiInputPort
{
public:
    ByteStreamMidiInput (platform::InputStream& stream, MidiReceiver& receiver, DisconnectHandler onDisconnect);
    ~ByteStreamMidiInput() override;

    void start() override;
    void stop() override;

private:
    void readUntilStopped();

    platform::InputStream& stream;
    MidiReceiver& receiver;
    DisconnectHandler onDisconnect;
    MidiStreamParser parser;

    platform::Interrupt stopRequest;
    std::thread reader;
};

// Writes each message's bytes to the stream. A write that would block waits
// for room, asking `shouldGiveUp` about every 20 ms and giving up at the
// send's deadline (where the stream keeps deadlines: see
// platform::OutputStream::write). After the peer has gone every send does nothing.
class ByteStreamMidiOutput : public MidiOutputPort
{
public:
    using GiveUpQuery = std::function<bool()>;

    ByteStreamMidiOutput (platform::OutputStream& stream, DisconnectHandler onDisconnect, GiveUpQuery shouldGiveUp = {});

    void sendMessageNow (const juce::MidiMessage& message) override;
    bool sendMessageBefore (const juce::MidiMessage& message, Deadline deadline) override;
    bool isDisconnected() const { return disconnected; }

private:
    platform::OutputStream& stream;
    DisconnectHandler onDisconnect;
    GiveUpQuery shouldGiveUp;
    std::atomic<bool> disconnected { false };
};

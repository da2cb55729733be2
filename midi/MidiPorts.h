#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The one seam between the updater and MIDI ports. The product's are the
// system's (SystemMidiPorts), a device program's pipes (ByteStreamPorts) and
// the browser's (web/engine); tests plug in the device simulator's. Every
// transport tells when the unit behind an opened port has gone (an input's
// receiver, an output's tellWhenGone), and that is all the update learns of it.

struct MidiPortInfo
{
    juce::String name;
    juce::String identifier; // stable for as long as the port exists
};

class MidiInputPort;

class MidiReceiver
{
public:
    virtual ~MidiReceiver() = default;
    // Called on the port's receive thread for each complete message, from
    // start() until stop() has returned.
    virtual void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) = 0;
    // The unit behind `source` has gone: unplugged, switched off, its program
    // ended or stopped reading. At most once per port, on any thread (the
    // receive thread, a watcher's, the one that sends), possibly while the
    // update thread waits; never before start() or once stop() has returned.
    // A receiver that cannot lose its unit keeps this default.
    virtual void portDisconnected (MidiInputPort* source) { juce::ignoreUnused (source); }
};

class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    // Once stop() has returned, the receiver is no longer called.
    virtual void stop() = 0;
};

class MidiOutputPort
{
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~MidiOutputPort() = default;
    // Hands the message to the transport and returns without waiting for it
    // to be transmitted. Called from the update thread.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    // The same, for a caller that must not wait past `deadline` when the
    // transport has no room (a peer that stopped reading). False when it gave
    // up; part of the message may have gone out. Transports that never block
    // for long keep this default.
    virtual bool sendMessageBefore (const juce::MidiMessage& message, Deadline)
    {
        sendMessageNow (message);
        return true;
    }
    // A transport whose send can wait long stops waiting, as it does at the
    // deadline, once `stopRequested` says so (the window closing, Ctrl-C).
    // The session passes its update's stop query right after opening.
    virtual void giveUpSendsWhen (std::function<bool()> stopRequested) { juce::ignoreUnused (stopRequested); }
    // `onGone` is called once the unit behind this port has gone, as
    // MidiReceiver::portDisconnected is for an input: at most once, on any
    // thread, possibly during a send; at once if it went before. Never once
    // the port is destroyed. The session passes it right after opening.
    // Every transport whose unit can go away gives it (PortGoneSignal keeps
    // it); only a port that cannot lose its unit (a test's) keeps this default.
    virtual void tellWhenGone (std::function<void()> onGone) { juce::ignoreUnused (onGone); }
    // Drops what the transport still holds of the messages sent and has not
    // yet passed on to the unit (a card's raw output buffer, up to 64 KiB of
    // a code packet that a DIN cable carries for seconds): nothing more of it
    // reaches the unit, and releasing the port does not wait for it. The
    // session calls it once an update has ended without succeeding (a stop,
    // a failure, its unit gone), before it releases the port; never after a
    // success, whose last message must arrive whole. Transports that hold
    // nothing of ours once a send has returned (pipes, the sequencer, WinMM,
    // the browser's) keep this default.
    virtual void dropUnsent() {}
};

// An output port's "unit gone" signal: fired by the transport, at most once,
// and handed to whoever asked (tellWhenGone), even when it asked only after
// the unit went. Any thread.
class PortGoneSignal
{
public:
    void tellWhenGone (std::function<void()> onGone);
    // The first call tells; later ones do nothing.
    void fire();
    bool hasFired() const;

private:
    mutable std::mutex lock;
    std::function<void()> handler;
    bool fired = false;
};

// A port that opened, or the system's reason why it would not: who holds
// it and what to do, in words said after "Can't open MIDI Out device."
// (empty when the system can say no more: the port went away, or nothing
// tells who has it). Made from the opened port, or null, as a pointer is.
template <typename Port>
struct PortOpening
{
    PortOpening() = default;
    PortOpening (std::nullptr_t) {}
    template <typename Opened>
    PortOpening (std::unique_ptr<Opened> opened) : port (std::move (opened))
    {
    }
    static PortOpening refused (const juce::String& why)
    {
        PortOpening refusal;
        refusal.reason = why;
        return refusal;
    }

    std::unique_ptr<Port> port;
    juce::String reason;
};

class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;
    virtual juce::Array<MidiPortInfo> getInputPorts() = 0;
    virtual juce::Array<MidiPortInfo> getOutputPorts() = 0;
    // No port when none has that identifier any more or the system refuses it.
    virtual PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) = 0;
    virtual PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};

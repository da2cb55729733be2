#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <functional>
#include <memory>

// The one seam between the updater and MIDI ports. The product implementation
// (JuceMidiPorts) wraps juce::MidiInput/MidiOutput; tests and the headless
// tools plug in a loopback to the device simulator or a byte-stream transport.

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
};

class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;
    virtual juce::Array<MidiPortInfo> getInputPorts() = 0;
    virtual juce::Array<MidiPortInfo> getOutputPorts() = 0;
    // Null when no port has that identifier any more or the system refuses it.
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    // True while both ports are still in the system's lists: a port that has
    // left them belongs to a device that was unplugged or switched off.
    bool arePortsListed (const juce::String& inputIdentifier, const juce::String& outputIdentifier);
};

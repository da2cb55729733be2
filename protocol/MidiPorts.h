#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
    virtual ~MidiOutputPort() = default;
    // Hands the message to the transport and returns without waiting for it
    // to be transmitted. Called from the update thread.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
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
};

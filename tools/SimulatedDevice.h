#pragma once

#include "DeviceSimOptions.h"
#include "MidiCable.h"
#include "MidiPorts.h"

#include <atomic>
#include <functional>
#include <mutex>

// The simulator core behind a pair of ports: each message that arrives goes to
// the core, and the core's replies go out with the delay, the unrelated
// traffic and the cable pacing the options ask for. Messages are handled one
// at a time, in arrival order.
class SimulatedDevice : public MidiReceiver
{
public:
    // `onExit` is called, once, when the device wants the program to end: the
    // code packet that --exit-after-packets waits for has arrived, or the
    // finish command has been answered with --exit-after-finish.
    SimulatedDevice (const DeviceSimOptions& options, MidiOutputPort& output, std::function<void()> onExit);

    void receive (const juce::MidiMessage& message);
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override { receive (message); }

    bool romWriteFailed() const { return romFailed; }

private:
    void send (const std::vector<juce::MidiMessage>& replies);
    void writeRomOnceFinished();
    void log (const ReceivedCommand& command, int protocolErrorsBefore);
    void exit();
    static void waitUntilCarried (MidiCable& cable, int byteCount);

    const DeviceSimOptions& options;
    MidiOutputPort& output;
    std::function<void()> onExit;
    DeviceSimulator core;

    std::mutex lock; // one message at a time, whatever thread delivers it
    MidiCable inbound, outbound;
    int codePacketsReceived = 0;
    bool romWritten = false;
    bool exitRequested = false;
    std::atomic<bool> romFailed { false };
};

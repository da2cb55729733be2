#pragma once

#include "DeviceSimOptions.h"
#include "MidiPorts.h"

#include <atomic>
#include <chrono>
#include <mutex>

// Paces bytes as a MIDI cable of a given baud rate carries them: 10 bits a
// byte (start bit, 8 data bits, stop bit), one byte after the other.
class CablePacer
{
public:
    explicit CablePacer (int baud); // 0: no pacing

    // Waits until `byteCount` bytes, handed to the cable now, have crossed it.
    void carry (int byteCount);

private:
    const double secondsPerByte;
    std::chrono::steady_clock::time_point cableFreeAt;
};

// The simulator core behind a pair of ports: each message that arrives goes to
// the core, and the core's replies go out with the delay, the unrelated
// traffic and the cable pacing the options ask for. Messages are handled one
// at a time, in arrival order.
class SimulatedDevice : public MidiReceiver
{
public:
    SimulatedDevice (const DeviceSimOptions& options, MidiOutputPort& output);

    void receive (const juce::MidiMessage& message);
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override { receive (message); }

    // The code packet that --exit-after-packets waits for has arrived.
    bool wantsToExit() const { return exitRequested; }
    bool romWriteFailed() const { return romFailed; }

private:
    void send (const std::vector<juce::MidiMessage>& replies);
    void writeRomOnceFinished();
    void log (const ReceivedCommand& command, int protocolErrorsBefore);

    const DeviceSimOptions& options;
    MidiOutputPort& output;
    DeviceSimulator core;

    std::mutex lock; // one message at a time, whatever thread delivers it
    CablePacer inbound, outbound;
    int codePacketsReceived = 0;
    bool romWritten = false;
    std::atomic<bool> exitRequested { false };
    std::atomic<bool> romFailed { false };
};

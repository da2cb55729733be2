#pragma once

#include "DeviceLink.h"
#include "DeviceSimOptions.h"
#include "MidiPorts.h"

#include <atomic>
#include <functional>

// The simulated unit as mivo-device-sim runs it behind a pair of ports: the
// device model at the end of a DeviceLink, which applies the delay, the
// unrelated traffic and the cable pacing the options ask for, plus what only
// the program does: the log, the ROM file and ending on request.
class DeviceSimProgram : public MidiReceiver
{
public:
    // `onExit` is called, once, when the device wants the program to end: the
    // code packet that --exit-after-packets waits for has arrived, or the
    // finish command has been answered with --exit-after-finish, or the
    // updater has closed its end. Replies to earlier messages have gone out by then.
    DeviceSimProgram (const DeviceSimOptions& options, MidiOutputPort& output, std::function<void()> onExit);

    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override { link.send (message); }
    // The updater closed its end (the input's end of stream). What it sent
    // before still arrives and is answered; then `onExit` is called.
    void portDisconnected (MidiInputPort*) override { link.noMoreMessages(); }

    bool romWriteFailed() const { return romFailed; }

private:
    DeviceLink::Answer answer (const juce::MidiMessage& message);
    void writeRomOnceFinished();
    void log (const ReceivedCommand& command, int protocolErrorsBefore);

    const DeviceSimOptions& options;
    DeviceSimulator core;
    int codePacketsReceived = 0;
    bool romWritten = false;
    std::atomic<bool> romFailed { false };
    DeviceLink link; // last: its thread has ended before the rest goes
};

#pragma once

#include "DeviceSimulator.h"
#include "MidiPorts.h"
#include "SimulatedClock.h"

#include <atomic>
#include <memory>

// An in-process MIDI port system with one input and one output port, both
// wired to a DeviceSimulator: what is sent to the output reaches the device,
// and the device's replies arrive at the opened input on a receive thread of
// its own, as the operating system's MIDI thread would deliver them. The
// configured cable, reply delay and unrelated traffic are applied on that path
// by a DeviceLink.
//
//     SimulatorPorts ports (config);
//     auto input = ports.openInput (SimulatorPorts::portIdentifier, receiver);
//     auto output = ports.openOutput (SimulatorPorts::portIdentifier);
//     input->start();
//     ... output->sendMessageNow (...) ...
//     input->stop();
//     ports.getDevice().romMismatch (...);
//
// On a SimulatedClock the link keeps its times there, and the replies reach
// the receiver at once on the thread that waits on the clock, so a test runs
// the same way on any machine.
//
// Port objects may outlive the port system; the device lives as long as any of them.
class SimulatorPorts : public MidiPortSystem
{
public:
    static const juce::String portName;
    static const juce::String portIdentifier;

    // With `clock`, which must outlive the ports, the link runs on it.
    explicit SimulatorPorts (DeviceSimulatorConfig config = {}, SimulatedClock* clock = nullptr);
    ~SimulatorPorts() override;

    DeviceSimulator& getDevice();

    // For tests of port selection: an empty port list, or ports that refuse
    // to open. May be changed at any time, from any thread.
    void setPortsListed (bool listed) { portsListed = listed; }
    void setInputOpens (bool opens) { inputOpens = opens; }
    void setOutputOpens (bool opens) { outputOpens = opens; }
    // The device goes away: its ports leave the lists, from now on nothing
    // reaches it and nothing more arrives from it, even what was on its way,
    // and every opened port tells it (a started input its receiver, an output
    // its tellWhenGone), on the calling thread: a test's, or the clock's in
    // an action scheduled on it.
    void unplug();

    juce::Array<MidiPortInfo> getInputPorts() override;
    juce::Array<MidiPortInfo> getOutputPorts() override;
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override;
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override;

    struct Hub; // the device and the open inputs, shared with the port objects

private:
    juce::Array<MidiPortInfo> listPorts() const;

    std::shared_ptr<Hub> hub;
    std::atomic<bool> portsListed { true };
    std::atomic<bool> inputOpens { true };
    std::atomic<bool> outputOpens { true };
};

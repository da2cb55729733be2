#include "SystemMidiPorts.h"

#include "BoundedSender.h"
#include "PortListWatch.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
juce::Array<MidiPortInfo> toPortInfos (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<MidiPortInfo> ports;
    for (const auto& device : devices)
        ports.add ({ device.name, device.identifier });
    return ports;
}

// Receives from a juce::MidiInput and hands each message to the receiver,
// naming this port as the source.
class JuceInputPort : public MidiInputPort, private juce::MidiInputCallback
{
public:
    explicit JuceInputPort (MidiReceiver& receiverToUse) : receiver (receiverToUse) {}

    // `makeDevice` opens or creates the juce::MidiInput that reports to the
    // callback it is given; null when it gives none.
    template <typename MakeDevice>
    static std::unique_ptr<MidiInputPort> make (MidiReceiver& receiver, MakeDevice makeDevice)
    {
        auto port = std::make_unique<JuceInputPort> (receiver);
        port->device = makeDevice (static_cast<juce::MidiInputCallback*> (port.get()));
        if (port->device == nullptr)
            return nullptr;
        return port;
    }

    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        receiver.handleIncomingMidiMessage (this, message);
    }

    MidiReceiver& receiver;
    std::unique_ptr<juce::MidiInput> device; // stops itself when deleted
};

#if JUCE_WINDOWS
// JUCE's Windows output hands a SysEx message to the driver and then waits,
// without a time limit, until the driver marks it done: a driver that never
// does would hold the update thread for good. Each send therefore runs on a
// sender thread and is waited for only until its deadline. The sender thread
// shares the device, so that a send still stuck in it when the port is
// released keeps using a live object.
std::unique_ptr<MidiOutputPort> wrapOutput (std::unique_ptr<juce::MidiOutput> device)
{
    if (device == nullptr)
        return nullptr;
    return std::make_unique<BoundedSender> (
        [shared = std::shared_ptr<juce::MidiOutput> (std::move (device))] (const juce::MidiMessage& message) {
            shared->sendMessageNow (message);
        });
}
#else
// On macOS JUCE's send hands the message to the system's MIDI service and
// returns: it is called directly.
class JuceOutputPort : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> deviceToUse) : device (std::move (deviceToUse)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

std::unique_ptr<MidiOutputPort> wrapOutput (std::unique_ptr<juce::MidiOutput> device)
{
    if (device == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (device));
}
#endif
} // namespace

juce::Array<MidiPortInfo> SystemMidiPorts::getInputPorts()
{
    return toPortInfos (juce::MidiInput::getAvailableDevices());
}

juce::Array<MidiPortInfo> SystemMidiPorts::getOutputPorts()
{
    return toPortInfos (juce::MidiOutput::getAvailableDevices());
}

// JUCE 7 tells nothing of a device that goes: the list watch finds it.
PortOpening<MidiInputPort> SystemMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    return openListWatchedInput ([] { return SystemMidiPorts().getInputPorts(); }, identifier, receiver,
                                 [&] (MidiReceiver& watched) {
                                     return JuceInputPort::make (watched, [&] (juce::MidiInputCallback* callback) {
                                         return juce::MidiInput::openDevice (identifier, callback);
                                     });
                                 });
}

PortOpening<MidiOutputPort> SystemMidiPorts::openOutput (const juce::String& identifier)
{
    return listWatchedOutput ([] { return SystemMidiPorts().getOutputPorts(); }, identifier,
                              wrapOutput (juce::MidiOutput::openDevice (identifier)));
}

// What each system says without ports is its own: CoreMIDI's Audio MIDI
// Setup, WinMM's drivers and Device Manager. JUCE declares createNewDevice
// only where the system has virtual ports (here macOS: Linux's ports are
// AlsaMidiPorts.cpp's).
#if JUCE_MAC
juce::String SystemMidiPorts::whatToCheckWithoutPorts()
{
    return "The ports come through CoreMIDI: check that the unit shows up, connected, in Audio MIDI Setup "
           "(Window > Show MIDI Studio).";
}

bool SystemMidiPorts::hasVirtualPorts()
{
    return true;
}

juce::String SystemMidiPorts::whyNoVirtualPorts()
{
    return "CoreMIDI, the system's MIDI service, refused them.";
}

std::unique_ptr<MidiInputPort> SystemMidiPorts::createVirtualInput (const juce::String& name, MidiReceiver& receiver)
{
    return JuceInputPort::make (receiver, [&] (juce::MidiInputCallback* callback) {
        return juce::MidiInput::createNewDevice (name, callback);
    });
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::createVirtualOutput (const juce::String& name)
{
    return wrapOutput (juce::MidiOutput::createNewDevice (name));
}
#else
juce::String SystemMidiPorts::whatToCheckWithoutPorts()
{
    return "The ports are Windows' MIDI devices (WinMM): a USB unit or MIDI interface is listed once Windows has "
           "installed its driver (check Device Manager).";
}

bool SystemMidiPorts::hasVirtualPorts()
{
    return false;
}

juce::String SystemMidiPorts::whyNoVirtualPorts()
{
    return "Windows' MIDI devices (WinMM) are those of the drivers, and a program cannot add its own.";
}

std::unique_ptr<MidiInputPort> SystemMidiPorts::createVirtualInput (const juce::String&, MidiReceiver&)
{
    return nullptr;
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::createVirtualOutput (const juce::String&)
{
    return nullptr;
}
#endif

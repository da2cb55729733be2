#include "JuceMidiPorts.h"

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
} // namespace

juce::Array<MidiPortInfo> JuceMidiPorts::getInputPorts()
{
    return toPortInfos (juce::MidiInput::getAvailableDevices());
}

juce::Array<MidiPortInfo> JuceMidiPorts::getOutputPorts()
{
    return toPortInfos (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiInputPort> JuceMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    return JuceInputPort::make (receiver, [&] (juce::MidiInputCallback* callback) {
        return juce::MidiInput::openDevice (identifier, callback);
    });
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::openOutput (const juce::String& identifier)
{
    return wrapOutput (juce::MidiOutput::openDevice (identifier));
}

// JUCE declares createNewDevice only where the system has virtual ports;
// Windows has none, and the ports are then as absent as where creating fails.
std::unique_ptr<MidiInputPort> JuceMidiPorts::createVirtualInput (const juce::String& name, MidiReceiver& receiver)
{
   #if ! JUCE_WINDOWS
    return JuceInputPort::make (receiver, [&] (juce::MidiInputCallback* callback) {
        return juce::MidiInput::createNewDevice (name, callback);
    });
   #else
    juce::ignoreUnused (name, receiver);
    return nullptr;
   #endif
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::createVirtualOutput (const juce::String& name)
{
   #if ! JUCE_WINDOWS
    return wrapOutput (juce::MidiOutput::createNewDevice (name));
   #else
    juce::ignoreUnused (name);
    return nullptr;
   #endif
}

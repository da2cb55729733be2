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

    bool open (const juce::String& identifier)
    {
        device = juce::MidiInput::openDevice (identifier, this);
        return device != nullptr;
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
    auto port = std::make_unique<JuceInputPort> (receiver);
    if (! port->open (identifier))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::openOutput (const juce::String& identifier)
{
    auto device = juce::MidiOutput::openDevice (identifier);
    if (device == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (device));
}

#include "SystemMidiPorts.h"

#include "ByteStreamPorts.h"

#include "platform/AlsaMidi.h"

#include <optional>

namespace
{
namespace alsa = platform::alsa;

// The name other programs see for the clients that our opened ports use.
constexpr const char* clientName = "Mivo Updater";

juce::String identifierOf (const alsa::PortAddress& address)
{
    return juce::String (address.client) + "-" + juce::String (address.port);
}

std::optional<alsa::PortAddress> addressOf (const juce::String& identifier)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    if (! client.containsOnly ("0123456789") || ! port.containsOnly ("0123456789") || client.isEmpty()
        || port.isEmpty())
        return std::nullopt;
    return alsa::PortAddress { client.getIntValue(), port.getIntValue() };
}

juce::Array<MidiPortInfo> portsFor (alsa::Direction direction)
{
    juce::Array<MidiPortInfo> ports;
    for (const auto& port : alsa::listPorts (direction))
        ports.add ({ juce::String::fromUTF8 (port.name.c_str()), identifierOf (port.address) });
    return ports;
}

// The stream a port reads or writes, constructed before the byte-stream port
// that uses it and closed after it.
struct HeldInputStream
{
    platform::InputStream held;
};

struct HeldOutputStream
{
    platform::OutputStream held;
    std::function<bool()> stopRequested;
};

// A port that went away is found by the session in the system's lists.
void ignoreDisconnection() {}

class SystemInputPort : private HeldInputStream, public ByteStreamMidiInput
{
public:
    SystemInputPort (platform::InputStream opened, MidiReceiver& receiver)
        : HeldInputStream { std::move (opened) }, ByteStreamMidiInput (held, receiver, ignoreDisconnection)
    {
    }
};

class SystemOutputPort : private HeldOutputStream, public ByteStreamMidiOutput
{
public:
    explicit SystemOutputPort (platform::OutputStream opened)
        : HeldOutputStream { std::move (opened), {} },
          ByteStreamMidiOutput (held, ignoreDisconnection, [this] { return stopRequested && stopRequested(); })
    {
    }

    void giveUpSendsWhen (std::function<bool()> query) override { stopRequested = std::move (query); }
};

std::unique_ptr<MidiInputPort> portReading (platform::InputStream stream, MidiReceiver& receiver)
{
    if (! stream.isOpen())
        return nullptr;
    return std::make_unique<SystemInputPort> (std::move (stream), receiver);
}

std::unique_ptr<MidiOutputPort> portWriting (platform::OutputStream stream)
{
    if (! stream.isOpen())
        return nullptr;
    return std::make_unique<SystemOutputPort> (std::move (stream));
}
} // namespace

juce::Array<MidiPortInfo> SystemMidiPorts::getInputPorts()
{
    return portsFor (alsa::Direction::input);
}

juce::Array<MidiPortInfo> SystemMidiPorts::getOutputPorts()
{
    return portsFor (alsa::Direction::output);
}

std::unique_ptr<MidiInputPort> SystemMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    const auto address = addressOf (identifier);
    return address.has_value() ? portReading (alsa::openInputFrom (*address, clientName), receiver) : nullptr;
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::openOutput (const juce::String& identifier)
{
    const auto address = addressOf (identifier);
    return address.has_value() ? portWriting (alsa::openOutputTo (*address, clientName)) : nullptr;
}

bool SystemMidiPorts::hasVirtualPorts()
{
    return true;
}

std::unique_ptr<MidiInputPort> SystemMidiPorts::createVirtualInput (const juce::String& name, MidiReceiver& receiver)
{
    return portReading (alsa::createVirtualInput (name.toStdString()), receiver);
}

std::unique_ptr<MidiOutputPort> SystemMidiPorts::createVirtualOutput (const juce::String& name)
{
    return portWriting (alsa::createVirtualOutput (name.toStdString()));
}

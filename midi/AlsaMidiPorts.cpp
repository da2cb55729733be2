#include "SystemMidiPorts.h"

#include "ByteStreamPorts.h"
#include "PortListWatch.h"
#include "SequencerWords.h"

#include "platform/AlsaMidi.h"
#include "platform/AlsaPortHolder.h"
#include "platform/FileSystem.h"

#include <iostream>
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
};

// A stream that ends or fails (a raw device gone: ENODEV) tells of the
// unit's going as the byte-stream ports do; a sequencer port that leaves the
// list without a word is found by the list watch (openInput, openOutput).
class SystemInputPort : private HeldInputStream, public ByteStreamMidiInput
{
public:
    SystemInputPort (platform::InputStream opened, MidiReceiver& receiver)
        : HeldInputStream { std::move (opened) }, ByteStreamMidiInput (held, receiver)
    {
    }
};

class SystemOutputPort : private HeldOutputStream, public ByteStreamMidiOutput
{
public:
    explicit SystemOutputPort (platform::OutputStream opened)
        : HeldOutputStream { std::move (opened) }, ByteStreamMidiOutput (held)
    {
    }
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

// The way an output goes around another program that holds it, for the
// user: on stderr, beside the program's own lines.
void tellUser (const std::string& note)
{
    std::cerr << "MIDI output: " << note << std::endl;
}

// Refused: another update of ours holds the port, or a card's raw output that
// could not be gone around is held; the system knows who has it.
PortOpening<MidiOutputPort> refusedOutput (alsa::PortAddress address)
{
    return PortOpening<MidiOutputPort>::refused (juce::String::fromUTF8 (alsa::describeOutputHolder (address).c_str()));
}

// Without the sequencer's device file there is nothing to list or make, and
// the one thing to do is to load the module that makes it.
juce::String missingSequencer (const std::string& sequencerDevice)
{
    return juce::String::fromUTF8 (sequencerDevice.c_str()) + " is missing (load the snd-seq kernel module)";
}
} // namespace

juce::String sequencerWithoutPorts (const std::string& sequencerDevice)
{
    const juce::String text ("The ports come through ALSA's MIDI sequencer, which must be available");
    if (platform::entryExists (sequencerDevice))
        return text + ".";
    return text + ": " + missingSequencer (sequencerDevice) + ".";
}

juce::String sequencerWithoutVirtualPorts (const std::string& sequencerDevice)
{
    if (platform::entryExists (sequencerDevice))
        return "ALSA's MIDI sequencer, which makes them, refused.";
    return "ALSA's MIDI sequencer makes them: " + missingSequencer (sequencerDevice) + ".";
}

juce::String SystemMidiPorts::whatToCheckWithoutPorts()
{
    return sequencerWithoutPorts (alsa::sequencerDevice);
}

juce::String SystemMidiPorts::whyNoVirtualPorts()
{
    return sequencerWithoutVirtualPorts (alsa::sequencerDevice);
}

juce::Array<MidiPortInfo> SystemMidiPorts::getInputPorts()
{
    return portsFor (alsa::Direction::input);
}

juce::Array<MidiPortInfo> SystemMidiPorts::getOutputPorts()
{
    return portsFor (alsa::Direction::output);
}

PortOpening<MidiInputPort> SystemMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    const auto address = addressOf (identifier);
    if (! address.has_value())
        return nullptr;
    return openListWatchedInput ([] { return portsFor (alsa::Direction::input); }, identifier, receiver,
                                 [&] (MidiReceiver& watched) {
                                     return portReading (alsa::openInputFrom (*address, clientName), watched);
                                 });
}

PortOpening<MidiOutputPort> SystemMidiPorts::openOutput (const juce::String& identifier)
{
    const auto address = addressOf (identifier);
    if (! address.has_value())
        return nullptr;
    auto opened = portWriting (alsa::openOutputTo (*address, clientName, &tellUser));
    if (opened == nullptr)
        return refusedOutput (*address);
    return listWatchedOutput ([] { return portsFor (alsa::Direction::output); }, identifier, std::move (opened));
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

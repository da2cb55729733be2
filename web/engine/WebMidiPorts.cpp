/*
 * Carries MIDI between the engine and the page script, which does the real port work and is
 * reached by named requests with text arguments. Opening a port yields a number from the page, and
 * that handle ties both sides together from then on. Incoming traffic takes the reverse path: the
 * static entry points look the handle up in one of two maps and pass the call to the port object
 * found there. The maps hold plain pointers and own nothing, so a port's destructor must take its
 * entry out.
 */
#include "WebMidiPorts.h"

#include "MidiStreamParser.h"
#include "platform/Browser.h"

#include <map>

namespace
{
// The page names a port by its handle, a number above 0; 0 is a port that
// would not open.
int openPort (const char* direction, const juce::String& identifier)
{
    // The request is one string: direction "input" and identifier "abc" go out as "input:abc". An
    // answer that doesn't start with a number reads as 0, which the callers treat as a failed
    // opening.
    return juce::String (platform::browser::askAndWait ("openPort", direction + (":" + identifier).toStdString()))
        .getIntValue();
}

void closePort (int handle)
{
    platform::browser::ask ("closePort", std::to_string (handle));
}

juce::Array<MidiPortInfo> listPorts (const char* direction)
{
    juce::Array<MidiPortInfo> ports;
    const auto list = juce::JSON::parse (juce::String (platform::browser::ask ("listPorts", direction)));
    // An answer that isn't a JSON array gives an empty list.
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            ports.add ({ entry["name"].toString(), entry["id"].toString() });
    return ports;
}

class WebMidiInput;
class WebMidiOutput;
// The started inputs, by handle: where the page's messages go; the opened
// outputs, by handle: where a port gone is told. The page has one thread.
std::map<int, WebMidiInput*> startedInputs;
std::map<int, WebMidiOutput*> openedOutputs;

class WebMidiInput final : public MidiInputPort
{
public:
    WebMidiInput (int portHandle, MidiReceiver& receiverToCall) : handle (portHandle), receiver (receiverToCall) {}
    ~WebMidiInput() override
    {
        // Leaves the map first, so no later lookup can reach a destroyed object.
        stop();
        closePort (handle);
    }

    void start() override { startedInputs[handle] = this; }
    void stop() override { startedInputs.erase (handle); }

    void receive (const juce::uint8* bytes, size_t size)
    {
        // The parser is a member because a message may be spread over several calls.
        parser.feed (bytes, size, [this] (const juce::MidiMessage& message) {
            receiver.handleIncomingMidiMessage (this, message);
        });
    }

    void gone()
    {
        // The receiver hears of the loss once, even if the page reports it again.
        if (! goneTold)
            receiver.portDisconnected (this);
        goneTold = true;
    }

private:
    const int handle;
    MidiReceiver& receiver;
    MidiStreamParser parser;
    bool goneTold = false;
};

class WebMidiOutput final : public MidiOutputPort
{
public:
    // Registered from construction, whereas an input is found only between start() and stop().
    explicit WebMidiOutput (int portHandle) : handle (portHandle) { openedOutputs[handle] = this; }
    ~WebMidiOutput() override
    {
        openedOutputs.erase (handle);
        closePort (handle);
    }

    // Web MIDI queues the message and returns at once.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        platform::browser::handOver ("send", handle, message.getRawData(), (size_t) message.getRawDataSize());
    }

    void tellWhenGone (std::function<void()> onGone) override { signal.tellWhenGone (std::move (onGone)); }
    void gone() { signal.fire(); }

private:
    const int handle;
    PortGoneSignal signal;
};
} // namespace

juce::Array<MidiPortInfo> WebMidiPorts::getInputPorts()
{
    return listPorts ("input");
}

juce::Array<MidiPortInfo> WebMidiPorts::getOutputPorts()
{
    return listPorts ("output");
}

PortOpening<MidiInputPort> WebMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    const int handle = openPort ("input", identifier);
    return handle > 0 ? std::make_unique<WebMidiInput> (handle, receiver) : nullptr;
}

PortOpening<MidiOutputPort> WebMidiPorts::openOutput (const juce::String& identifier)
{
    const int handle = openPort ("output", identifier);
    return handle > 0 ? std::make_unique<WebMidiOutput> (handle) : nullptr;
}

void WebMidiPorts::deliver (int handle, const juce::uint8* bytes, size_t size)
{
    // Bytes for an input that is not started, or already destroyed, are dropped.
    const auto input = startedInputs.find (handle);
    if (input != startedInputs.end())
        input->second->receive (bytes, size);
}

void WebMidiPorts::portGone (int handle)
{
    if (const auto input = startedInputs.find (handle); input != startedInputs.end())
        input->second->gone();
    if (const auto output = openedOutputs.find (handle); output != openedOutputs.end())
        output->second->gone();
}

/*
 * Plays the system's MIDI ports for tests: a test sets lists and refusals, and openings, starts,
 * stops, sends and closings end up as texts in one log. An opening is logged, checked against list
 * and refusals, then handed to a list watch that reads the same list. One mutex guards all of
 * this; it is not recursive, so addToLog, canOpen and the list getters, which lock it themselves,
 * must be called without it held.
 */
#include "FakeMidiPorts.h"

#include "PortListWatch.h"

#include <algorithm>

namespace
{
// Watched in the lists as the system's ports are, often: a port taken out of
// its list tells of its unit gone within a few milliseconds.
constexpr std::chrono::milliseconds listWatchPeriod { 5 };

class FakeInputPort : public MidiInputPort
{
public:
    FakeInputPort (FakeMidiPorts& portsToLogTo, juce::String portIdentifier)
        : ports (portsToLogTo), identifier (std::move (portIdentifier))
    {
    }
    ~FakeInputPort() override { ports.addToLog ("close input " + identifier); }

    void start() override { ports.addToLog ("start " + identifier); }
    void stop() override { ports.addToLog ("stop " + identifier); }

private:
    // Used up to the destructor, which logs the closing, so the FakeMidiPorts has to outlive the
    // ports it opened.
    FakeMidiPorts& ports;
    const juce::String identifier;
};

class FakeOutputPort : public MidiOutputPort
{
public:
    FakeOutputPort (FakeMidiPorts& portsToLogTo, juce::String portIdentifier)
        : ports (portsToLogTo), identifier (std::move (portIdentifier))
    {
    }
    ~FakeOutputPort() override { ports.addToLog ("close output " + identifier); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // Bytes come out as lower-case pairs with spaces between, so F0 7E is logged as "send f0
        // 7e"; hasLogged needs the exact text.
        ports.addToLog ("send " + juce::String::toHexString (message.getRawData(), message.getRawDataSize()));
    }

private:
    FakeMidiPorts& ports;
    const juce::String identifier;
};
} // namespace

void FakeMidiPorts::setInputs (const Strings& identifiers)
{
    const std::lock_guard<std::mutex> guard (mutex);
    inputs = identifiers;
}

void FakeMidiPorts::setOutputs (const Strings& identifiers)
{
    const std::lock_guard<std::mutex> guard (mutex);
    outputs = identifiers;
}

void FakeMidiPorts::refuse (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Checked for inputs and outputs alike, so one call bars the identifier in both directions,
    // and setting new lists does not lift it.
    refused.push_back (identifier);
}

Strings FakeMidiPorts::getLog() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return log;
}

Strings FakeMidiPorts::takeLog()
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Copied and cleared under one lock, so an entry added by another thread lands either in this
    // result or in a later one.
    auto taken = log;
    log.clear();
    return taken;
}

bool FakeMidiPorts::hasLogged (const juce::String& entry) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return std::find (log.begin(), log.end(), entry) != log.end();
}

void FakeMidiPorts::addToLog (const juce::String& entry)
{
    const std::lock_guard<std::mutex> guard (mutex);
    log.push_back (entry);
}

juce::Array<MidiPortInfo> FakeMidiPorts::describe (const Strings& identifiers)
{
    juce::Array<MidiPortInfo> ports;
    for (const auto& identifier : identifiers)
        ports.add ({ nameOf (identifier), identifier });
    return ports;
}

juce::Array<MidiPortInfo> FakeMidiPorts::getInputPorts()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return describe (inputs);
}

juce::Array<MidiPortInfo> FakeMidiPorts::getOutputPorts()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return describe (outputs);
}

bool FakeMidiPorts::canOpen (const Strings& listed, const juce::String& identifier) const
{
    // The list comes in by reference and is read only from here on, under the lock.
    const std::lock_guard<std::mutex> guard (mutex);
    const auto contains = [&identifier] (const Strings& strings)
    { return std::find (strings.begin(), strings.end(), identifier) != strings.end(); };
    return contains (listed) && ! contains (refused);
}

PortOpening<MidiInputPort> FakeMidiPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    // Logged before the check, so a refused or unlisted port still leaves its "open input" entry,
    // with no "close input" after it.
    addToLog ("open input " + identifier);
    if (! canOpen (inputs, identifier))
        return nullptr;
    // The fake port is not given the receiver, so it delivers no MIDI input of its own.
    return openListWatchedInput ([this] { return getInputPorts(); }, identifier, receiver,
                                 [&] (MidiReceiver&) { return std::make_unique<FakeInputPort> (*this, identifier); },
                                 listWatchPeriod);
}

PortOpening<MidiOutputPort> FakeMidiPorts::openOutput (const juce::String& identifier)
{
    addToLog ("open output " + identifier);
    if (! canOpen (outputs, identifier))
        return nullptr;
    return listWatchedOutput ([this] { return getOutputPorts(); }, identifier,
                              std::make_unique<FakeOutputPort> (*this, identifier), listWatchPeriod);
}

#pragma once

#include "MidiPorts.h"

#include <mutex>
#include <vector>

// Lists of texts in tests. (JUCE's StringArray counts its instances, and
// test parameters outlive JUCE's leak check.)
using Strings = std::vector<juce::String>;

// MIDI ports that exist only in the test: lists that can change between
// reading and opening, ports that refuse to open, and a log of everything
// the panel did with them. Output ports only log what is sent: the device
// never answers. An opened port taken out of its list tells of its unit
// gone, through the system ports' own list watch.
class FakeMidiPorts : public MidiPortSystem
{
public:
    void setInputs (const Strings& identifiers);
    void setOutputs (const Strings& identifiers);
    // The port stays listed but cannot be opened.
    void refuse (const juce::String& identifier);

    // "open input A", "start A", "stop A", "close input A", "open output B",
    // "close output B", "send F0 7E ...", in order.
    Strings getLog() const;
    Strings takeLog();
    bool hasLogged (const juce::String& entry) const;
    void addToLog (const juce::String& entry);

    juce::Array<MidiPortInfo> getInputPorts() override;
    juce::Array<MidiPortInfo> getOutputPorts() override;
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override;
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override;

    // A port's name is shown in the list; the identifier is what opens it.
    static juce::String nameOf (const juce::String& identifier) { return "Port " + identifier; }

private:
    bool canOpen (const Strings& listed, const juce::String& identifier) const;
    static juce::Array<MidiPortInfo> describe (const Strings& identifiers);

    mutable std::mutex mutex;
    Strings inputs;
    Strings outputs;
    Strings refused;
    Strings log;
};

#pragma once

#include "MidiPorts.h"

// The operating system's MIDI ports. Ports are listed with their identifiers
// and opened by identifier, so a port that went away cannot be mistaken for
// another.
// - Linux (AlsaMidiPorts.cpp): ALSA's sequencer ports, each opened port with
//   a client of its own, and a card's port written through its raw MIDI
//   device, so that a long message waits for room instead of being lost
//   (see platform/AlsaMidi.h). Identifiers are "CLIENT-PORT".
// - Elsewhere (JuceMidiPorts.cpp): juce::MidiInput and juce::MidiOutput; on
//   Windows every send is bounded by its deadline (see BoundedSender).
class SystemMidiPorts : public MidiPortSystem
{
public:
    juce::Array<MidiPortInfo> getInputPorts() override;
    juce::Array<MidiPortInfo> getOutputPorts() override;
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override;
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override;

    // What to check when a list is empty, in the system's own words: the MIDI
    // service the ports come from and what makes a unit appear there (on
    // Linux, whether the sequencer's device file is there). Whole sentences.
    static juce::String whatToCheckWithoutPorts();

    // False where the system has no virtual ports at all (Windows): then
    // createVirtualInput and createVirtualOutput always give null.
    static bool hasVirtualPorts();
    // Why there are no virtual ports, in the system's own words: where it has
    // none, that it has none; elsewhere what to check when it refused them.
    // Whole sentences.
    static juce::String whyNoVirtualPorts();
    // New ports of this program's own, named `name`, that other programs see
    // in their lists and connect to. Null where the system makes none.
    std::unique_ptr<MidiInputPort> createVirtualInput (const juce::String& name, MidiReceiver& receiver);
    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name);
};

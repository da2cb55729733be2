#pragma once

#include "MidiPorts.h"

// The browser's MIDI ports (Web MIDI) behind the port seam. The page script
// holds the MIDIAccess object: it lists the ports, opens and closes them,
// sends, and passes every message that reaches an opened input to
// deliver().
class WebMidiPorts final : public MidiPortSystem
{
public:
    juce::Array<MidiPortInfo> getInputPorts() override;
    juce::Array<MidiPortInfo> getOutputPorts() override;
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override;
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override;

    // Bytes that reached the opened input `handle`. Web MIDI hands over whole
    // messages; they are parsed as a cable's bytes all the same, so a SysEx
    // that a system splits still arrives whole.
    static void deliver (int handle, const juce::uint8* bytes, size_t size);
    // The opened port `handle` has gone: a started input tells its receiver,
    // an output its tellWhenGone.
    static void portGone (int handle);
};

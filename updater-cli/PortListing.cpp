/*
 * Builds the text of the port lists and the hint for when a list is empty, leaving the printing to
 * the caller.
 */
#include "PortListing.h"

namespace
{
juce::String formatPortList (const juce::String& title, const juce::Array<MidiPortInfo>& ports)
{
    auto text = title + "\n";
    if (ports.isEmpty())
        text << "  (none)\n";
    // Counts from 0, as findPort in UnitRun.cpp uses the number directly as an array index.
    for (int i = 0; i < ports.size(); ++i)
        text << "  " << i << ": " << ports[i].name << "\n";
    return text;
}
} // namespace

juce::String formatPortLists (const juce::Array<MidiPortInfo>& inputs, const juce::Array<MidiPortInfo>& outputs)
{
    return formatPortList ("MIDI input ports:", inputs) + formatPortList ("MIDI output ports:", outputs);
}

juce::String explainMissingPorts (const juce::Array<MidiPortInfo>& inputs, const juce::Array<MidiPortInfo>& outputs,
                                  const juce::String& whatToCheck)
{
    // One empty list is enough: two inputs and no output still give the hint.
    if (! inputs.isEmpty() && ! outputs.isEmpty())
        return {};
    return "No MIDI ports found: connect the unit and run mivo-updater-cli --list again.\n" + whatToCheck
           + "\n";
}

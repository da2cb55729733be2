/*
 * Looks up a pair of port identifiers in freshly fetched port lists; the outputs are fetched only
 * if the input was found.
 */
#include "MidiPorts.h"

namespace
{
bool isListed (const juce::Array<MidiPortInfo>& ports, const juce::String& identifier)
{
    return std::any_of (ports.begin(), ports.end(), [&] (const MidiPortInfo& port) { return port.identifier == identifier; });
}
} // namespace

bool MidiPortSystem::arePortsListed (const juce::String& inputIdentifier, const juce::String& outputIdentifier)
{
    return isListed (getInputPorts(), inputIdentifier) && isListed (getOutputPorts(), outputIdentifier);
}

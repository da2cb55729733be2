#include "SystemMidiPorts.h"

#include <gtest/gtest.h>

namespace
{
struct IgnoringReceiver : public MidiReceiver
{
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
};
} // namespace

// The panel relies on a port that is gone coming back as null, not as a
// port object that fails later. (Machines without MIDI list no ports at all.)
TEST (SystemMidiPorts, ListsPortsWithIdentifiersAndOpensNoPortThatIsNotThere)
{
    SystemMidiPorts ports;
    for (const auto& port : ports.getInputPorts())
        EXPECT_TRUE (port.identifier.isNotEmpty()) << port.name;
    for (const auto& port : ports.getOutputPorts())
        EXPECT_TRUE (port.identifier.isNotEmpty()) << port.name;

    IgnoringReceiver receiver;
    for (const auto* identifier : { "", "no-such-port" })
    {
        EXPECT_EQ (ports.openInput (identifier, receiver).port, nullptr) << identifier;
        EXPECT_EQ (ports.openOutput (identifier).port, nullptr) << identifier;
    }
}

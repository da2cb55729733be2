/*
 * Checks, with hand-made port lists and no MIDI system, the exact text that --list prints for the
 * ports and the advice it adds when a list is empty.
 */
#include "PortListing.h"

#include <gtest/gtest.h>

namespace
{
using Ports = juce::Array<MidiPortInfo>;
const Ports none;
const Ports unit { MidiPortInfo { "MIVO K7r MIDI 1", "20:0" } };
} // namespace

TEST (PortListing, ListsEachPortWithTheIndexThatInAndOutTake)
{
    // The expected text numbers these by position, 0 and 1; the identifiers "14:0" and "20:0"
    // don't appear in it.
    const Ports outputs { MidiPortInfo { "Midi Through Port-0", "14:0" }, MidiPortInfo { "MIVO K7r MIDI 1", "20:0" } };
    EXPECT_EQ (formatPortLists (none, outputs),
               "MIDI input ports:\n  (none)\nMIDI output ports:\n  0: Midi Through Port-0\n  1: MIVO K7r MIDI 1\n");
}

// What --list adds: nothing while both lists have ports; otherwise what to do,
// then the system's own words, whichever list is empty.
TEST (PortListing, ExplainsEmptyListsInTheSystemsWords)
{
    const juce::String systemWords ("The ports come through the system's MIDI service.");
    // The system's words are passed in without a line break, so the last one here must come from
    // the function.
    const juce::String explanation ("No MIDI ports found: connect the unit and run mivo-updater-cli --list again.\n"
                                    "The ports come through the system's MIDI service.\n");
    // The one-sided rows fail if only one list is checked, or if both must be empty.
    const struct
    {
        const char* name;
        Ports inputs, outputs;
        juce::String expected;
    } cases[] = {
        { "both lists have ports", unit, unit, "" },
        { "no ports", none, none, explanation },
        { "no output port", unit, none, explanation },
        { "no input port", none, unit, explanation },
    };

    for (const auto& c : cases)
    {
        // A failed EXPECT_EQ doesn't end the loop, so this tells which row failed.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (explainMissingPorts (c.inputs, c.outputs, systemWords), c.expected);
    }
}

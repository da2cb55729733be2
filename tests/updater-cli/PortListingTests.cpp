/*
 * Checks the two texts that go with a port listing: the numbered lists themselves and the advice
 * for when ports are missing. Both are plain functions of the lists passed in, so no MIDI system
 * is needed; the sequencer's device path is a parameter too, which lets a temporary file play the
 * device.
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
    const Ports outputs { MidiPortInfo { "Midi Through Port-0", "14:0" }, MidiPortInfo { "MIVO K7r MIDI 1", "20:0" } };
    EXPECT_EQ (formatPortLists (none, outputs),
               "MIDI input ports:\n  (none)\nMIDI output ports:\n  0: Midi Through Port-0\n  1: MIVO K7r MIDI 1\n");
}

// What --list adds: nothing while both lists have ports; otherwise what to do,
// and the sequencer's device file when that is missing.
TEST (PortListing, ExplainsEmptyListsAndNamesAMissingSequencer)
{
    // TemporaryFile only picks a name, so create() is needed to make the path exist. The file is
    // deleted when this object goes.
    const juce::TemporaryFile presentDevice;
    ASSERT_TRUE (presentDevice.getFile().create().wasOk());
    const auto present = presentDevice.getFile().getFullPathName();
    const juce::String missing ("/nonexistent/snd/seq");

    // The first row passes a missing device and still expects no text: the path matters only once
    // a list is empty. The last row shows that one empty list is enough.
    const struct
    {
        const char* name;
        Ports inputs, outputs;
        juce::String sequencerDevice;
        juce::String expected;
    } cases[] = {
        { "both lists have ports", unit, unit, missing, "" },
        { "no ports, no sequencer", none, none, missing,
          "No MIDI ports found: connect the unit and run mivo-updater-cli --list again.\n"
          "The ports come through ALSA's MIDI sequencer, which must be available: "
          "/nonexistent/snd/seq is missing (load the snd-seq kernel module).\n" },
        { "no output port, the sequencer is there", unit, none, present,
          "No MIDI ports found: connect the unit and run mivo-updater-cli --list again.\n"
          "The ports come through ALSA's MIDI sequencer, which must be available.\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (explainMissingPorts (c.inputs, c.outputs, c.sequencerDevice.toRawUTF8()), c.expected);
    }
}

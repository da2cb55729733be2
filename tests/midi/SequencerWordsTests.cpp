/*
 * Checks the exact sentences shown when the ALSA sequencer offers no ports or no virtual ports,
 * each for a device file that exists and one that does not.
 */
#include "SequencerWords.h"

#include <gtest/gtest.h>

// Linux's words without ports or virtual ports: the sequencer, and its device
// file with the module to load when that is missing.
TEST (SequencerWords, NameAMissingSequencerAndTheModuleThatMakesIt)
{
    const juce::TemporaryFile presentDevice;
    // TemporaryFile only picks a name and deletes the file at the end; it must be created before
    // the table below, whose initialisers already call the functions under test.
    ASSERT_TRUE (presentDevice.getFile().create().wasOk());
    const auto present = presentDevice.getFile().getFullPathName().toStdString();
    const std::string missing ("/nonexistent/snd/seq");

    const struct
    {
        const char* name;
        juce::String words, expected;
    } cases[] = {
        { "no ports, no sequencer", sequencerWithoutPorts (missing),
          "The ports come through ALSA's MIDI sequencer, which must be available: "
          "/nonexistent/snd/seq is missing (load the snd-seq kernel module)." },
        { "no ports, the sequencer is there", sequencerWithoutPorts (present),
          "The ports come through ALSA's MIDI sequencer, which must be available." },
        { "no virtual ports, no sequencer", sequencerWithoutVirtualPorts (missing),
          "ALSA's MIDI sequencer makes them: /nonexistent/snd/seq is missing (load the snd-seq kernel module)." },
        { "virtual ports refused by the sequencer", sequencerWithoutVirtualPorts (present),
          "ALSA's MIDI sequencer, which makes them, refused." },
    };

    for (const auto& c : cases)
    {
        // Names the failing row; EXPECT_EQ lets the remaining rows run.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.words, c.expected);
    }
}

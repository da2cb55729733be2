// --json: the common fields first, in their order, and a valid object
// whatever the unit's label holds.
#include "JsonEvents.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// The file a run's events go to, and its objects read back.
class EventFile
{
public:
    // Not std::tmpfile(): on Windows it would make its file in the drive's root.
    EventFile() : file (std::fopen (temporary.getFile().getFullPathName().toRawUTF8(), "w+b")) {}
    ~EventFile()
    {
        if (file != nullptr)
            std::fclose (file);
    }

    juce::StringArray objects() const
    {
        std::rewind (file);
        juce::String text;
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), file) != nullptr)
            text << buffer;
        return juce::StringArray::fromLines (text.trimEnd());
    }

    const juce::TemporaryFile temporary;
    std::FILE* const file;
    RunClock clock;
};

TEST (JsonEvents, EveryObjectStartsWithTheCommonFieldsAndParses)
{
    EventFile events;
    ASSERT_NE (events.file, nullptr);
    JsonLines lines (events.file, events.clock);
    UnitJsonEvents unit (lines, "Port \"A\"\\1");

    unit.regionErased (0xDF000, 0x1000);
    unit.packetResent ({ 0x24000, 2, ResendReason::noReply });

    const auto objects = events.objects();
    ASSERT_EQ (objects.size(), 2) << objects.joinIntoString ("\n");
    EXPECT_TRUE (objects[0].startsWith ("{\"schema\": 1, \"t_ms\": ")) << objects[0];
    EXPECT_TRUE (objects[0].endsWith (", \"unit\": \"Port \\\"A\\\"\\\\1\", \"event\": \"region_erased\", "
                                      "\"address\": 913408, \"bytes\": 4096}"))
        << objects[0];

    juce::var resend;
    ASSERT_TRUE (juce::JSON::parse (objects[1], resend).wasOk()) << objects[1];
    EXPECT_EQ (resend["unit"].toString(), "Port \"A\"\\1");
    EXPECT_EQ (resend["event"].toString(), "resend");
    EXPECT_EQ ((int) resend["attempt"], 2);
    EXPECT_EQ (resend["reason"].toString(), "no reply");
}

// A refused port's outcome says who holds it, when the system said; other
// outcomes have no such field.
TEST (JsonEvents, AnOutcomeNamesAPortsHolderOnlyWhenThereIsOne)
{
    EventFile events;
    ASSERT_NE (events.file, nullptr);
    JsonLines lines (events.file, events.clock);
    UnitJsonEvents unit (lines, "K7r Rig MIDI 1");

    const juce::String heldBy = "the port is held by a connection in the ALSA sequencer from \"Keys\" (128:0): "
                                "remove it with aconnect -d 128:0 20:0, then try again";
    unit.outcome (Outcome::outputPortFailed, false, heldBy);
    unit.outcome (Outcome::inputPortFailed, false, {});
    const auto objects = events.objects();
    ASSERT_EQ (objects.size(), 2);
    juce::var refused, plain;
    ASSERT_TRUE (juce::JSON::parse (objects[0], refused).wasOk()) << objects[0];
    ASSERT_TRUE (juce::JSON::parse (objects[1], plain).wasOk()) << objects[1];
    EXPECT_EQ (refused["message"].toString(), "Can't open MIDI Out device.");
    EXPECT_EQ (refused["port_refusal"].toString(), heldBy);
    EXPECT_FALSE (plain.hasProperty ("port_refusal")) << objects[1];
}
} // namespace

// --json: the common fields first, in their order, and a valid object
// whatever the unit's label holds.
#include "JsonEvents.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
juce::String readBack (std::FILE* file)
{
    std::rewind (file);
    juce::String text;
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), file) != nullptr)
        text << buffer;
    return text;
}

TEST (JsonEvents, EveryObjectStartsWithTheCommonFieldsAndParses)
{
    // Not std::tmpfile(): on Windows it would make its file in the drive's root.
    const juce::TemporaryFile temporary;
    std::FILE* const file = std::fopen (temporary.getFile().getFullPathName().toRawUTF8(), "w+b");
    ASSERT_NE (file, nullptr);
    RunClock clock;
    JsonLines lines (file, clock);
    UnitJsonEvents unit (lines, "Port \"A\"\\1");

    unit.regionErased (0xDF000, 0x1000);
    unit.packetResent ({ 0x24000, 2, ResendReason::noReply });
    const auto text = readBack (file);
    std::fclose (file);

    const auto objects = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (objects.size(), 2) << text;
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
} // namespace

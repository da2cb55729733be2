#include "CommandText.h"

#include <gtest/gtest.h>

TEST (CommandText, HexTextPadsToTheDigitsAskedForAndNeverCuts)
{
    EXPECT_EQ (hexText (0, 2), "0x00");
    EXPECT_EQ (hexText (0xAB, 2), "0xAB");
    EXPECT_EQ (hexText (0xDF000, 6), "0x0DF000");
    EXPECT_EQ (hexText (0x1000, 5), "0x01000");
    EXPECT_EQ (hexText (0x123456, 5), "0x123456");
    EXPECT_EQ (hexText (0xFFFFFFFFu, 2), "0xFFFFFFFF");
}

// Both programs print these words: mivo-updater-cli --verbose for what it
// sends, mivo-device-sim --log for what it receives.
TEST (CommandText, NamesEachKindWithItsAddressAndLengthWhereItHasThem)
{
    const struct
    {
        CommandSummary command;
        const char* expected;
    } cases[] = {
        { { CommandKind::identityRequest, 0, 0, 0 }, "identity request" },
        { { CommandKind::enterUpdateMode, 0x4B, 0, 0 }, "enter update mode" },
        { { CommandKind::erase, 0x4B, 0x40000, 0x9F000 }, "erase 0x040000, 0x9F000 bytes" },
        { { CommandKind::codePacket, 0x4B, 0xDF000, 4096 }, "code packet 0x0DF000, 4096 bytes" },
        { { CommandKind::codePacket, 0x4B, 0x23000, 0 }, "code packet 0x023000, 0 bytes" },
        { { CommandKind::finish, 0x4B, 0, 0 }, "finish" },
        { { CommandKind::unknown, 0x4B, 0x40000, 12 }, "unknown message" },
    };
    for (auto& c : cases)
        EXPECT_EQ (describeCommand (c.command), juce::String (c.expected)) << c.expected;
}

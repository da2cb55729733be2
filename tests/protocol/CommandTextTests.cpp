/*
 * Compares, character for character, the text that hexText, describeCommand, describeMessage and
 * describeDeviceReply return. The first two tests pass plain numbers and ready-made summaries, so
 * they check wording alone; the third passes whole MIDI messages, so it also checks how their
 * bytes are read. The tests share no state and can run in any order.
 */
#include "CommandText.h"

#include <gtest/gtest.h>

TEST (CommandText, HexTextPadsToTheDigitsAskedForAndNeverCuts)
{
    // The digit count is a minimum: zero still fills both places.
    EXPECT_EQ (hexText (0, 2), "0x00");
    EXPECT_EQ (hexText (0xAB, 2), "0xAB");
    EXPECT_EQ (hexText (0xDF000, 6), "0x0DF000");
    EXPECT_EQ (hexText (0x1000, 5), "0x01000");
    // Six digits where five were asked for: all six stay, so too small a width can't hide part of
    // an address.
    EXPECT_EQ (hexText (0x123456, 5), "0x123456");
    EXPECT_EQ (hexText (0xFFFFFFFFu, 2), "0xFFFFFFFF");
}

// Both programs print these words: mivo-updater-cli --verbose for what it
// sends, mivo-device-sim --log for what it receives.
TEST (CommandText, NamesEachKindWithItsAddressAndLengthWhereItHasThem)
{
    // An erase gives its length in hex, a code packet in decimal. The unknown row carries an
    // address and a length that must not show up in its text.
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

// The updater's --log names every message on the wire by these words, both
// ways: the commands as above, the unit's replies as the simulator's --log
// names them, and whatever else arrives as JUCE describes it.
TEST (CommandText, NamesEveryMessageOnTheWireInEitherDirection)
{
    // createSysExMessage adds F0 and F7 itself, so the payloads below leave them out.
    const auto sysEx = [] (std::vector<juce::uint8> payload) {
        return juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size());
    };
    // Addresses and lengths travel as 7-bit groups, lowest first. In the erase row 00 60 37 gives
    // 0x60 * 0x80 + 0x37 * 0x4000 = 0xDF000, and 00 20 gives 0x20 * 0x80 = 0x1000.
    const struct
    {
        // Shown on failure, since rows may share the same expected text.
        const char* name;
        juce::MidiMessage message;
        const char* expected;
    } cases[] = {
        { "identity request", sysEx ({ 0x7E, 0x00, 0x06, 0x01 }), "identity request" },
        { "identity reply", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00 }),
          "identity reply" },
        { "status reply", sysEx ({ 0x7D, 0x00, 0x4B, 0x00, 0x00 }), "status 0" },
        { "refusal", sysEx ({ 0x7D, 0x00, 0x4B, 0x00, 0x0B }), "status 11" },
        { "enter update mode", sysEx ({ 0x7D, 0x00, 0x4B, 0x01 }), "enter update mode" },
        { "erase", sysEx ({ 0x7D, 0x00, 0x4B, 0x0A, 0x00, 0x60, 0x37, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00 }),
          "erase 0x0DF000, 0x01000 bytes" },
        { "finish", sysEx ({ 0x7D, 0x00, 0x4B, 0x04 }), "finish" },
        { "identity reply too short to hold the identity", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B }),
          "unknown message" },
        // The unit's device ID and bytes after the status are not examined.
        { "status reply from device ID 7F with a byte after the status", sysEx ({ 0x7D, 0x7F, 0x4B, 0x00, 0x0B, 0x00 }),
          "status 11" },
        { "another maker's SysEx", sysEx ({ 0x41, 0x10, 0x42, 0x12 }), "unknown message" },
        { "note", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), "Note on C3 Velocity 64 Channel 1" },
        { "clock", juce::MidiMessage::midiClock(), "MIDI clock" },
        { "system reset, which JUCE takes for a file's meta event", juce::MidiMessage (0xFF), "system reset" },
        { "active sensing", juce::MidiMessage (0xFE), "active sensing" },
    };
    for (auto& c : cases)
        EXPECT_EQ (describeMessage (c.message), juce::String (c.expected)) << c.name;

    // -1 stands for an identity reply, which has no status number of its own.
    EXPECT_EQ (describeDeviceReply (-1), "identity reply");
    EXPECT_EQ (describeDeviceReply (247), "status 247");
}

/*
 * Checks how a raw MIDI byte stream is split into messages, mostly from a table that pairs each
 * stream with the messages it must give. Each row is parsed twice, once in the reads it lists and
 * once a byte at a time, and both runs must give the same messages in the same order. A last test
 * sends one long SysEx in two uneven reads.
 */
#include "MidiStreamParser.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<juce::uint8>;

// The expected messages stand in the order in which they are completed, not begun: a real-time
// byte inside a SysEx comes before that SysEx.
struct ParserCase
{
    const char* name;
    std::vector<Bytes> reads; // the stream as it arrives, one read at a time
    std::vector<Bytes> expected;
    // The limit counts the whole message with its F0 and F7. At a limit of 8, F0, six data bytes
    // and F7 just fit, while F0, eight data bytes and F7 make 10 and are dropped. It is the last
    // field, so that rows content with the default can leave it out.
    size_t maxSysExSize = MidiStreamParser::defaultMaxSysExSize;
};

// With running status, data bytes without a status reuse the last channel status: 90 3C 64 3E 64
// gives 90 3C 64 and 90 3E 64. Rows that cancel it put 3E 64 after the cancelling byte and expect
// nothing from them.
const ParserCase parserCases[] = {
    { "complete SysEx", { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0x00, 0xF7 } },
      { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0x00, 0xF7 } } },
    { "real-time bytes inside a SysEx come out first and leave it whole",
      { { 0xF0, 0x7D, 0xF8, 0x00, 0xFE, 0x4B, 0xF7 } },
      { { 0xF8 }, { 0xFE }, { 0xF0, 0x7D, 0x00, 0x4B, 0xF7 } } },
    { "a status byte of 255 inside a SysEx is a system reset of its own",
      { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0xFF, 0xF7 } },
      { { 0xFF }, { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0xF7 } } },
    { "a status byte of 247 inside a SysEx ends it early",
      { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0xF7, 0xF7 } },
      { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0xF7 } } },
    { "a channel status cuts an unfinished SysEx, which is dropped",
      { { 0xF0, 0x7D, 0x00, 0x90, 0x3C, 0x64, 0xF7 } },
      { { 0x90, 0x3C, 0x64 } } },
    { "a new F0 cuts an unfinished SysEx", { { 0xF0, 0x01, 0x02, 0xF0, 0x7D, 0x00, 0xF7 } },
      { { 0xF0, 0x7D, 0x00, 0xF7 } } },
    { "a system common status cuts an unfinished SysEx", { { 0xF0, 0x01, 0xF2, 0x10, 0x20 } },
      { { 0xF2, 0x10, 0x20 } } },
    { "running status for two-byte messages", { { 0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x00 } },
      { { 0x90, 0x3C, 0x64 }, { 0x90, 0x3E, 0x64 }, { 0x90, 0x40, 0x00 } } },
    { "running status for one-byte messages", { { 0xC0, 0x05, 0x06, 0xD1, 0x10, 0x11 } },
      { { 0xC0, 0x05 }, { 0xC0, 0x06 }, { 0xD1, 0x10 }, { 0xD1, 0x11 } } },
    { "real-time bytes keep running status and a message in progress",
      { { 0x90, 0x3C, 0xF8, 0x64, 0x3E, 0xFE, 0x64 } },
      { { 0xF8 }, { 0x90, 0x3C, 0x64 }, { 0xFE }, { 0x90, 0x3E, 0x64 } } },
    { "a SysEx cancels running status", { { 0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x64 } },
      { { 0x90, 0x3C, 0x64 }, { 0xF0, 0x01, 0xF7 } } },
    { "a system common message cancels running status", { { 0x90, 0x3C, 0x64, 0xF3, 0x01, 0x3E, 0x64 } },
      { { 0x90, 0x3C, 0x64 }, { 0xF3, 0x01 } } },
    { "an undefined system common status cancels running status", { { 0x90, 0x3C, 0x64, 0xF4, 0x3E, 0x64 } },
      { { 0x90, 0x3C, 0x64 } } },
    { "a tune request stands alone", { { 0xF6, 0x01 } }, { { 0xF6 } } },
    { "an unfinished channel message is cut by the next status", { { 0x90, 0x3C, 0x80, 0x3C, 0x00 } },
      { { 0x80, 0x3C, 0x00 } } },
    { "stray data bytes before any status are ignored", { { 0x01, 0x02, 0x7F, 0xF0, 0x7D, 0xF7 } },
      { { 0xF0, 0x7D, 0xF7 } } },
    { "a lone F7 is ignored and cancels running status", { { 0x90, 0x3C, 0x64, 0xF7, 0x3E, 0x64 } },
      { { 0x90, 0x3C, 0x64 } } },
    { "a SysEx split across reads", { { 0xF0, 0x7D }, { 0x00, 0x4B }, { 0x00, 0x00, 0xF7 } },
      { { 0xF0, 0x7D, 0x00, 0x4B, 0x00, 0x00, 0xF7 } } },
    { "a channel message split across reads", { { 0x90 }, { 0x3C }, { 0x64, 0x3E }, { 0x64 } },
      { { 0x90, 0x3C, 0x64 }, { 0x90, 0x3E, 0x64 } } },
    { "a read may end between a SysEx and real-time bytes", { { 0xF0, 0x01, 0xF8 }, { 0xF7, 0xFA } },
      { { 0xF8 }, { 0xF0, 0x01, 0xF7 }, { 0xFA } } },
    { "a SysEx longer than the limit is dropped whole, the next one is not",
      { { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7, 0xF0, 1, 2, 0xF7 } },
      { { 0xF0, 1, 2, 0xF7 } },
      8 },
    { "a SysEx exactly at the limit is delivered", { { 0xF0, 1, 2, 3, 4, 5, 6, 0xF7 } },
      { { 0xF0, 1, 2, 3, 4, 5, 6, 0xF7 } },
      8 },
};

// The reads are passed apart from the case, so that one case can be tried with several cuts of its
// stream.
std::vector<Bytes> parse (const ParserCase& parserCase, const std::vector<Bytes>& reads)
{
    // One parser takes all the reads, because a message or running status must carry over from
    // read to read. It is new for each call, so nothing leaks from one case into the next.
    MidiStreamParser parser (parserCase.maxSysExSize);
    std::vector<Bytes> messages;
    for (auto& read : reads)
        parser.feed (read.data(), read.size(), [&] (const juce::MidiMessage& message) {
            messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
        });
    return messages;
}

// Keeps the bytes and their order and changes only the cuts: { F0, 7D }, { 00 } becomes { F0 }, {
// 7D }, { 00 }.
std::vector<Bytes> oneByteAtATime (const std::vector<Bytes>& reads)
{
    std::vector<Bytes> bytes;
    for (auto& read : reads)
        for (auto byte : read)
            bytes.push_back ({ byte });
    return bytes;
}
} // namespace

TEST (MidiStreamParser, DeliversTheMessagesAReceiverOnAMidiCableWould)
{
    for (auto& parserCase : parserCases)
    {
        // Names the row in a failure, since all rows share the same two checks.
        SCOPED_TRACE (parserCase.name);
        EXPECT_EQ (parse (parserCase, parserCase.reads), parserCase.expected);
        // However the stream is cut into reads, the messages are the same.
        EXPECT_EQ (parse (parserCase, oneByteAtATime (parserCase.reads)), parserCase.expected);
    }
}

TEST (MidiStreamParser, DeliversAFullCodePacketWhole)
{
    // F0, 4700 data bytes masked to seven bits, and F7 make 4702 bytes. The mask matters: an
    // unmasked 0x80 would be a status byte and cut the SysEx. The default size limit must let this
    // length through.
    Bytes packet { 0xF0 };
    for (int i = 0; i < 4700; ++i)
        packet.push_back ((juce::uint8) (i & 0x7F));
    packet.push_back (0xF7);

    const ParserCase whole { "code packet", { packet }, { packet } };
    // The cut after 4096 bytes leaves 606 for the second read, so the parser must hold the
    // unfinished SysEx between the two.
    EXPECT_EQ (parse (whole, { Bytes (packet.begin(), packet.begin() + 4096), Bytes (packet.begin() + 4096, packet.end()) }),
               whole.expected);
}

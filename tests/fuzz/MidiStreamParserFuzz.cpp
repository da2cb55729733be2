// The raw MIDI byte-stream parser: any bytes, fed in any chunking, give the
// same messages as fed whole; a SysEx never carries a byte of 0x80 or more
// between its F0 and F7; an endless SysEx never grows past the limit.
//
// Input: one byte that seeds the chunk sizes, then the stream.

#include "FuzzSupport.h"
#include "MidiStreamParser.h"

namespace
{
// Small, so that inputs reach the limit often.
constexpr size_t maxSysExSize = 64;

using Message = std::vector<juce::uint8>;

void requireWellFormed (const juce::MidiMessage& midi)
{
    const auto* raw = midi.getRawData();
    const auto size = (size_t) midi.getRawDataSize();
    require (size > 0 && raw[0] >= 0x80, "a message starts with a status byte");

    if (raw[0] == 0xF0)
    {
        require (size >= 2 && raw[size - 1] == 0xF7, "a SysEx ends with F7");
        require (size <= maxSysExSize, "no SysEx is longer than the limit");
        require (std::all_of (raw + 1, raw + size - 1, [] (juce::uint8 byte) { return byte < 0x80; }),
                 "no byte inside a SysEx has bit 7 set");
        return;
    }

    require (size <= 3, "a short message has at most three bytes");
    require (std::all_of (raw + 1, raw + size, [] (juce::uint8 byte) { return byte < 0x80; }),
             "the data bytes of a short message have bit 7 clear");
}

// Feeds `stream` in chunks of 1..16 bytes drawn from `seed` (0: whole).
std::vector<Message> parse (const std::vector<juce::uint8>& stream, juce::uint8 seed)
{
    MidiStreamParser parser (maxSysExSize);
    std::vector<Message> messages;
    const auto keep = [&] (const juce::MidiMessage& midi) {
        requireWellFormed (midi);
        messages.emplace_back (midi.getRawData(), midi.getRawData() + midi.getRawDataSize());
    };

    juce::uint32 state = seed;
    for (size_t offset = 0; offset < stream.size();)
    {
        state = state * 1103515245u + 12345u;
        const size_t chunk = seed == 0 ? stream.size() : 1 + (state >> 16) % 16;
        const auto count = std::min (chunk, stream.size() - offset);
        parser.feed (stream.data() + offset, count, keep);
        require (parser.getBufferedSysExSize() <= maxSysExSize, "the buffered SysEx stays within the limit");
        offset += count;
    }
    return messages;
}

// After whatever the stream left open, a SysEx that goes on for ever (in
// pieces, as a device would send it) is held to the limit and never delivered.
void requireEndlessSysExIsBounded (const std::vector<juce::uint8>& stream)
{
    MidiStreamParser parser (maxSysExSize);
    const auto ignore = [] (const juce::MidiMessage&) {};
    parser.feed (stream.data(), stream.size(), ignore);

    const juce::uint8 start = 0xF0;
    parser.feed (&start, 1, ignore);
    bool delivered = false;
    const std::vector<juce::uint8> piece (maxSysExSize / 3, 0x11);
    for (int i = 0; i < 20; ++i)
    {
        parser.feed (piece.data(), piece.size(), [&] (const juce::MidiMessage& midi) { delivered |= midi.isSysEx(); });
        require (parser.getBufferedSysExSize() <= maxSysExSize, "an endless SysEx stays within the limit");
    }
    const juce::uint8 end = 0xF7;
    parser.feed (&end, 1, [&] (const juce::MidiMessage& midi) { delivered |= midi.isSysEx(); });
    require (! delivered, "a SysEx longer than the limit is dropped whole");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto seed = input.takeByte();
    const auto stream = input.takeRest();

    const auto whole = parse (stream, 0);
    require (parse (stream, seed) == whole, "chunked input gives the messages of the whole input");
    require (parse (stream, (juce::uint8) (seed ^ 0x5A)) == whole, "any chunking gives the same messages");

    requireEndlessSysExIsBounded (stream);
    return 0;
}

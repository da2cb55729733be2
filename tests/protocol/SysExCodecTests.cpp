/*
 * Checks the byte coding the update messages are built from: numbers split into 7-bit groups with
 * the lowest first, 8-bit data packed in groups of seven behind a header holding their top bits,
 * and a CRC-32. Fixed byte sequences pin the format itself, and round trips show that the reading
 * functions undo the writing ones. The pack helpers keep the whole garbage-filled buffer, so the
 * result and the bytes after it can both be compared.
 */
#include "ByteHelpers.h"
#include "SysExCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace
{
// Packs `source` into a buffer pre-filled with garbage. `written` is
// Convert87's result; `buffer` keeps the bytes after it, so a test can check
// that nothing was written past the result.
struct Packed
{
    int written;
    Bytes buffer;

    Bytes output() const { return Bytes (buffer.begin(), buffer.begin() + written); }
    Bytes tail() const { return Bytes (buffer.begin() + written, buffer.end()); }
};

Packed pack (const Bytes& source, int count)
{
    // The 16 spare bytes are where an overrun shows. `source` must hold at least `count` bytes,
    // since Convert87 gets only its pointer.
    Packed packed { 0, Bytes ((size_t) packedLength (count) + 16, garbage) };
    packed.written = Convert87 (packed.buffer.data(), source.data(), count);
    return packed;
}

Packed pack (const Bytes& source)
{
    return pack (source, (int) source.size());
}

Bytes fiveGroupsOf (juce::uint32 value)
{
    Bytes groups (fiveGroupSize, garbage);
    storeFiveGroups (groups.data(), value);
    return groups;
}

// SysEx data bytes must stay below 0x80, as a set top bit marks a MIDI status byte. An empty
// sequence passes.
bool allSevenBit (const Bytes& bytes)
{
    for (auto b : bytes)
        if (b > 0x7F)
            return false;
    return true;
}
} // namespace

TEST (FiveGroups, KnownValues)
{
    struct Case
    {
        juce::uint32 value;
        Bytes groups;
    };
    // 0x9F000 splits into 0 for bits 0-6, 0x60 for bits 7-13 and 0x27 for bits 14-20. All ones
    // ends in 0x0F because only four bits are left for the fifth group.
    const Case cases[] {
        { 0x40000, { 0x00, 0x00, 0x10, 0x00, 0x00 } },
        { 0x9F000, { 0x00, 0x60, 0x27, 0x00, 0x00 } },
        { 0xDF000, { 0x00, 0x60, 0x37, 0x00, 0x00 } },
        { 0xFFFFFFFF, { 0x7F, 0x7F, 0x7F, 0x7F, 0x0F } },
        { 0, { 0x00, 0x00, 0x00, 0x00, 0x00 } },
        { 0x12345678, { 0x78, 0x2C, 0x51, 0x11, 0x01 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (fiveGroupsOf (c.value), c.groups) << std::hex << c.value;
        EXPECT_EQ (readFiveGroups (c.groups.data()), c.value) << std::hex << c.value;
    }
}

TEST (FiveGroups, RoundTripKeepsAll32Bits)
{
    juce::Random random (5);
    for (int i = 0; i < 2000; ++i)
    {
        const auto value = (juce::uint32) random.nextInt64();
        const auto groups = fiveGroupsOf (value);
        EXPECT_TRUE (allSevenBit (groups)) << std::hex << value;
        EXPECT_EQ (groups[4] & 0x70, 0) << "the top group carries only bits 28-31";
        EXPECT_EQ (readFiveGroups (groups.data()), value) << std::hex << value;
    }
}

TEST (TwoGroups, FullPacketLength)
{
    Bytes groups (twoGroupSize, garbage);
    // 4096 is 32 * 128 + 0, so the low group is 0 and the high one 0x20.
    storeTwoGroups (groups.data(), 4096);
    EXPECT_EQ (groups, (Bytes { 0x00, 0x20 }));
}

TEST (TwoGroups, RoundTripOverWholeRange)
{
    // 16383 is 127 * 128 + 127, the largest number two 7-bit groups can hold.
    for (int length = 0; length <= 16383; ++length)
    {
        Bytes groups (twoGroupSize, garbage);
        storeTwoGroups (groups.data(), length);
        ASSERT_TRUE (allSevenBit (groups)) << length;
        ASSERT_EQ (readTwoGroups (groups.data()), length);
    }
}

// The destination is pre-filled with garbage: headers must be cleared before
// their bits are set, and nothing may be written past the result.
TEST (Convert87, KnownExamples)
{
    struct Case
    {
        Bytes source;
        Bytes packed;
    };
    // The header keeps the first byte's top bit in bit 6 and the seventh's in bit 0. In 80 01 FF
    // the bytes 0 and 2 have it set: 0x40 + 0x10 = 0x50. An eighth byte opens a new group with its
    // own header.
    const Case cases[] {
        { { 0x80, 0x01, 0xFF }, { 0x50, 0x00, 0x01, 0x7F } },
        { Bytes (8, 0xFF), { 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x40, 0x7F } },
        { { 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x08 },
          { 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x08 } },
        { { 0x00 }, { 0x00, 0x00 } },
        { { 0x80 }, { 0x40, 0x00 } },
        { { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80 }, { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
    };
    for (const auto& c : cases)
    {
        const auto packed = pack (c.source);
        EXPECT_EQ (packed.output(), c.packed);
        EXPECT_EQ (packed.tail(), Bytes (packed.tail().size(), garbage));
    }
}

TEST (Convert87, PackedLengths)
{
    struct Case
    {
        int count;
        int packedSize;
    };
    // A group of n bytes takes n + 1, so 4096 = 585 * 7 + 1 bytes take 585 * 8 + 2 = 4682.
    const Case cases[] { { 0, 0 }, { 1, 2 }, { 6, 7 }, { 7, 8 }, { 8, 10 }, { 14, 16 }, { 4096, 4682 } };
    for (const auto& c : cases)
    {
        const auto packed = pack (randomBytes ((size_t) c.count), c.count);
        EXPECT_EQ (packed.written, c.packedSize) << "count " << c.count;
        EXPECT_EQ (packedLength (c.count), c.packedSize) << "count " << c.count;
        EXPECT_EQ (packed.tail(), Bytes (packed.tail().size(), garbage)) << "count " << c.count;
    }
}

TEST (Convert87, NonPositiveCountWritesNothing)
{
    const auto source = randomBytes (16);
    // The count is signed; a negative one has to behave like 0 and leave the destination alone.
    for (int count : { 0, -1, -7 })
    {
        Bytes destination (16, garbage);
        EXPECT_EQ (Convert87 (destination.data(), source.data(), count), 0) << count;
        EXPECT_EQ (destination, Bytes (16, garbage)) << count;
        EXPECT_EQ (packedLength (count), 0) << count;
    }
}

TEST (Convert87, OutputIsSevenBitAndSourceIsUnchanged)
{
    for (const auto& source : { randomBytes (4096, 11), Bytes (4096, 0xFF) })
    {
        const auto original = source;
        const auto packed = pack (source);
        EXPECT_TRUE (allSevenBit (packed.output()));
        EXPECT_EQ (source, original);
    }
}

TEST (Convert87, BytesBelow0x80PassThroughBehindZeroHeaders)
{
    // The factor 37 is odd, so i * 37 modulo 128 does not repeat within 100 bytes, and a byte
    // stored in the wrong place shows.
    Bytes source (100);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (unsigned char) ((i * 37) & 0x7F);

    const auto packed = pack (source).output();
    for (size_t i = 0; i < source.size(); ++i)
    {
        // Byte 8 is in group 1, whose header is at 8, so it lands at 8 + 1 + 1 = 10.
        const auto groupStart = (i / 7) * 8;
        EXPECT_EQ (packed[groupStart], 0) << "header of group " << i / 7;
        EXPECT_EQ (packed[groupStart + 1 + i % 7], source[i]) << "byte " << i;
    }
}

TEST (Convert87, RoundTripsThroughConvert78)
{
    std::vector<int> counts;
    for (int count = 0; count <= 64; ++count)
        counts.push_back (count);
    counts.push_back (4096);

    for (int count : counts)
    {
        const auto source = randomBytes ((size_t) count, count);
        const auto packed = pack (source).output();

        Bytes unpacked ((size_t) count + 8, garbage);
        // Convert78 gets only the packed length and has to find the count from it: 10 packed bytes
        // are 8 + 2, so 7 + 1 = 8 bytes.
        const int written = Convert78 (unpacked.data(), packed.data(), (int) packed.size());
        ASSERT_EQ (written, count);
        unpacked.resize ((size_t) count);
        EXPECT_EQ (unpacked, source) << "count " << count;
    }
}

TEST (CalcCrc32, CheckValues)
{
    const char* digits = "123456789";
    // The usual CRC-32 of these digits is 0xCBF43926; this is its complement, as the final
    // inversion is left out.
    EXPECT_EQ (CalcCrc32 (reinterpret_cast<const unsigned char*> (digits), 9), 0x340BC6D9u);

    const unsigned char unused = 0xAB;
    EXPECT_EQ (CalcCrc32 (&unused, 0), 0xFFFFFFFFu);
    EXPECT_EQ (CalcCrc32 (&unused, -1), 0xFFFFFFFFu); // not 4 GiB read past the byte

    const unsigned char ff = 0xFF;
    // The checksum starts as all ones, so 0xFF selects table entry 0xFF ^ 0xFF = 0, whose value is
    // 0, and only the shift by 8 shows.
    EXPECT_EQ (CalcCrc32 (&ff, 1), 0x00FFFFFFu);
}

// For one byte b the result is 0x00FFFFFF ^ table[~b & 0xFF], which exposes
// the table's entries: the reflected CRC-32 table.
TEST (CalcCrc32, TableEntriesSeenThroughOneByte)
{
    struct Case
    {
        int index;
        juce::uint32 entry;
    };
    const Case cases[] {
        { 0, 0x00000000 }, { 1, 0x77073096 }, { 2, 0xEE0E612C }, { 3, 0x990951BA }, { 255, 0x2D02EF8D },
    };
    for (const auto& c : cases)
    {
        const auto byte = (unsigned char) ~c.index;
        EXPECT_EQ (CalcCrc32 (&byte, 1) ^ 0x00FFFFFFu, c.entry) << "entry " << c.index;
    }
}

TEST (CalcCrc32, IsTheComplementOfZlibCrc32)
{
    for (size_t length : { 1, 2, 7, 255, 4095, 4096, 65536 })
    {
        const auto data = randomBytes (length, (juce::int64) length);
        // The inner call with Z_NULL returns zlib's starting value, which the outer one continues
        // from.
        const auto zlib = (juce::uint32) ::crc32 (::crc32 (0L, Z_NULL, 0), data.data(), (uInt) length);
        EXPECT_EQ (CalcCrc32 (data.data(), (int) length), ~zlib) << "length " << length;
    }
}

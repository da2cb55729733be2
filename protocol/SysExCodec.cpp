#include "SysExCodec.h"

#include <cstring>
#include <array>

namespace
{
constexpr int groupSize = 7;

// Reads 4 bytes into the low half of a word, the first in the lowest 8 bits.
juce::uint64 readFourBytes (const unsigned char* source)
{
    juce::uint32 value;
    std::memcpy (&value, source, sizeof (value));
    return juce::ByteOrder::swapIfBigEndian (value);
}

// Packs a group of 7 bytes in one 64-bit word, byte i in bits 8i..8i+7 (read
// as two overlapping 4-byte loads). The bytes' bit 7s, moved down to bits 8i,
// are multiplied by a constant with the bits 62 - 9i: byte i's bit lands on
// bit 62 - i, and no two partial products meet on one bit, so nothing carries.
// The top byte is then the header, the first byte's bit in its bit 6.
void packFullGroup (unsigned char* destination, const unsigned char* source)
{
    constexpr juce::uint64 highBitOfEachByte = 0x0001010101010101;
    constexpr juce::uint64 lowBitsOfEachByte = 0x007F7F7F7F7F7F7F;
    constexpr juce::uint64 gatherIntoTopByte = 0x4020100804020100;

    const auto bytes = readFourBytes (source) | (readFourBytes (source + 3) << 24);
    const auto header = (((bytes >> 7) & highBitOfEachByte) * gatherIntoTopByte) >> 56;
    const auto packed = juce::ByteOrder::swapIfBigEndian (header | ((bytes & lowBitsOfEachByte) << 8));
    std::memcpy (destination, &packed, groupSize + 1);
}

// A last group of 1 to 6 bytes, byte by byte. Returns the bytes written.
int packShortGroup (unsigned char* destination, const unsigned char* source, int length)
{
    unsigned char header = 0;
    for (int i = 0; i < length; ++i)
    {
        header = (unsigned char) (header | ((source[i] >> 7) << (6 - i)));
        destination[1 + i] = (unsigned char) (source[i] & 0x7F);
    }
    destination[0] = header;
    return length + 1;
}
} // namespace

int packedLength (int count)
{
    if (count <= 0)
        return 0;
    const int remainder = count % groupSize;
    return (count / groupSize) * (groupSize + 1) + (remainder != 0 ? remainder + 1 : 0);
}

int Convert87 (unsigned char* destination, const unsigned char* source, int count)
{
    int written = 0, start = 0;
    for (; start + groupSize <= count; start += groupSize, written += groupSize + 1)
        packFullGroup (destination + written, source + start);
    if (start < count)
        written += packShortGroup (destination + written, source + start, count - start);
    return written;
}

int Convert78 (unsigned char* destination, const unsigned char* source, int count)
{
    int written = 0;
    for (int start = 0; start < count; start += groupSize + 1)
    {
        const auto header = source[start];
        const int groupLength = juce::jmin (groupSize, count - start - 1);
        for (int i = 0; i < groupLength; ++i)
        {
            const auto highBit = (unsigned char) (((header >> (6 - i)) & 1) << 7);
            destination[written++] = (unsigned char) ((source[start + 1 + i] & 0x7F) | highBit);
        }
    }
    return written;
}

namespace
{
// The reflected CRC-32 polynomial's remainder for each byte value, made once
// at compile time. The table form needs no library, so the browser build
// computes the same checksum from the same code.
constexpr std::array<juce::uint32, 256> makeCrcTable()
{
    std::array<juce::uint32, 256> table {};
    for (juce::uint32 byte = 0; byte < 256; ++byte)
    {
        juce::uint32 remainder = byte;
        for (int bit = 0; bit < 8; ++bit)
            remainder = (remainder & 1u) != 0 ? (remainder >> 1) ^ 0xEDB88320u : remainder >> 1;
        table[byte] = remainder;
    }
    return table;
}
constexpr auto crcTable = makeCrcTable();
} // namespace

juce::uint32 CalcCrc32 (const unsigned char* data, int length)
{
    juce::uint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < length; ++i)
        crc = crcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void storeFiveGroups (unsigned char* destination, juce::uint32 value)
{
    for (int i = 0; i < fiveGroupSize; ++i)
        destination[i] = (unsigned char) ((value >> (7 * i)) & 0x7Fu);
}

juce::uint32 readFiveGroups (const unsigned char* source)
{
    juce::uint32 value = 0;
    for (int i = 0; i < fiveGroupSize; ++i)
        value |= (juce::uint32) (source[i] & 0x7F) << (7 * i);
    return value;
}

void storeTwoGroups (unsigned char* destination, int length)
{
    destination[0] = (unsigned char) (length & 0x7F);
    destination[1] = (unsigned char) ((length >> 7) & 0x7F);
}

int readTwoGroups (const unsigned char* source)
{
    return (source[0] & 0x7F) | ((source[1] & 0x7F) << 7);
}

#include "SysExCodec.h"

#include <array>

namespace
{
constexpr int groupSize = 7;

constexpr std::array<juce::uint32, 256> makeCrcTable()
{
    std::array<juce::uint32, 256> table {};
    for (juce::uint32 n = 0; n < 256; ++n)
    {
        auto value = n;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[n] = value;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();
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
    int written = 0;
    for (int start = 0; start < count; start += groupSize)
    {
        const int groupLength = juce::jmin (groupSize, count - start);
        unsigned char& header = destination[written++];
        header = 0;
        for (int i = 0; i < groupLength; ++i)
        {
            const auto byte = source[start + i];
            header = (unsigned char) (header | ((byte >> 7) << (6 - i)));
            destination[written++] = (unsigned char) (byte & 0x7F);
        }
    }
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

juce::uint32 CalcCrc32 (const unsigned char* data, int length)
{
    juce::uint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crcTable[(crc ^ data[i]) & 0xFFu];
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

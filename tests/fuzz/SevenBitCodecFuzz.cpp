// The 7-bit encodings: for any bytes, up to several packets long, unpacking
// the packed form gives them back, the packed form has bit 7 clear in every
// byte and the length packedLength() promises; unpacking any bytes at all
// writes no more than its bound; numbers survive their 7-bit groups; the
// table-driven checksum equals the bitwise CRC-32/JAMCRC.

#include "FuzzSupport.h"
#include "SysExCodec.h"

namespace
{
juce::uint32 bitwiseJamCrc (const std::vector<unsigned char>& bytes)
{
    juce::uint32 crc = 0xFFFFFFFFu;
    for (const auto byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

void requirePackingRoundTrips (const std::vector<unsigned char>& data)
{
    const int count = (int) data.size();
    std::vector<unsigned char> packed ((size_t) packedLength (count));
    require (Convert87 (packed.data(), data.data(), count) == (int) packed.size(), "packing writes packedLength bytes");
    require (std::all_of (packed.begin(), packed.end(), [] (unsigned char byte) { return byte <= 0x7F; }),
             "every packed byte is a MIDI data byte");

    std::vector<unsigned char> unpacked (data.size());
    require (Convert78 (unpacked.data(), packed.data(), (int) packed.size()) == count, "unpacking gives the count back");
    require (unpacked == data, "unpack (pack (x)) == x");
}

// Whatever a device sends as packed data: n packed bytes hold at most
// n - ceil (n / 8) data bytes. The buffer is exactly that large, so that
// AddressSanitizer sees any write past it.
void requireUnpackingStaysInBounds (const std::vector<unsigned char>& packed)
{
    const int count = (int) packed.size();
    const int bound = count - (count + 7) / 8;
    std::vector<unsigned char> unpacked ((size_t) bound);
    require (Convert78 (unpacked.data(), packed.data(), count) <= bound, "unpacking stays within its bound");
}

void requireNumbersRoundTrip (juce::uint32 value)
{
    unsigned char groups[fiveGroupSize];
    storeFiveGroups (groups, value);
    require (std::all_of (groups, groups + fiveGroupSize, [] (unsigned char byte) { return byte <= 0x7F; }),
             "a number's groups are MIDI data bytes");
    require (readFiveGroups (groups) == value, "a 32-bit number survives its five groups");

    const int length = (int) (value & 0x3FFF);
    unsigned char lengthGroups[twoGroupSize];
    storeTwoGroups (lengthGroups, length);
    require (lengthGroups[0] <= 0x7F && lengthGroups[1] <= 0x7F && readTwoGroups (lengthGroups) == length,
             "a packet length survives its two groups");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes (data, data + size);

    requirePackingRoundTrips (bytes);
    requireUnpackingStaysInBounds (bytes);
    require (CalcCrc32 (bytes.data(), (int) bytes.size()) == bitwiseJamCrc (bytes), "the table CRC is JAMCRC");

    juce::uint32 value = 0;
    for (size_t i = 0; i < std::min<size_t> (size, 4); ++i)
        value |= (juce::uint32) data[i] << (8 * i);
    requireNumbersRoundTrip (value);
    return 0;
}

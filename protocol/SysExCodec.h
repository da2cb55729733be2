#pragma once

#include <juce_core/juce_core.h>

// The 7-bit encodings that carry 8-bit data and 32-bit numbers inside SysEx,
// and the packet checksum. Stateless; nothing here allocates.

// Packs `count` bytes 8-to-7: each group of up to 7 bytes becomes a header
// byte holding their bit 7s (first byte in bit 6) followed by the bytes with
// bit 7 cleared. Returns the number of bytes written (0 for count <= 0).
// `destination` must not overlap `source`.
int Convert87 (unsigned char* destination, const unsigned char* source, int count);

// The inverse of Convert87: unpacks `count` packed bytes and returns the
// number of data bytes written.
int Convert78 (unsigned char* destination, const unsigned char* source, int count);

// Packed size of `count` data bytes: 8 per full group of 7, r + 1 for a
// last group of r bytes.
int packedLength (int count);

// CRC-32/JAMCRC of the first `length` bytes (reflected 0xEDB88320, initial
// 0xFFFFFFFF, no final XOR): zlib's CRC-32 without its final inversion.
// 0xFFFFFFFF for length <= 0.
juce::uint32 CalcCrc32 (const unsigned char* data, int length);

// A 32-bit value as five 7-bit groups, least significant first.
constexpr int fiveGroupSize = 5;
void storeFiveGroups (unsigned char* destination, juce::uint32 value);
juce::uint32 readFiveGroups (const unsigned char* source);

// A code packet's data length (0..16383) as two 7-bit groups, low first.
constexpr int twoGroupSize = 2;
void storeTwoGroups (unsigned char* destination, int length);
int readTwoGroups (const unsigned char* source);

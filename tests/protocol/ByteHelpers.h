#pragma once

#include <juce_core/juce_core.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

// `size` bytes of reproducible noise.
inline Bytes randomBytes (size_t size, juce::int64 seed = 1)
{
    Bytes bytes (size);
    juce::Random (seed).fillBitsRandomly (bytes.data(), size);
    return bytes;
}

inline Bytes firstBytes (const unsigned char* data, int count)
{
    return Bytes (data, data + count);
}

// A value that no encoder writes (bit 7 set): a buffer filled with it shows
// which bytes an encoder left untouched.
constexpr unsigned char garbage = 0xEE;

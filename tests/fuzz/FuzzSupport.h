#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// What every fuzz target defines. libFuzzer calls it with generated inputs;
// in the ordinary test builds CorpusReplay.cpp calls it with the corpus files.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// A property that must hold for every input. A violation aborts, so that
// libFuzzer keeps the input as a crash and the replay test fails.
inline void require (bool holds, const char* property)
{
    if (! holds)
    {
        std::fprintf (stderr, "property violated: %s\n", property);
        std::abort();
    }
}

// Reads a fuzz input from the front: choices first, then the bytes that are
// the target's real input. Past the end every read gives zeros.
class FuzzInput
{
public:
    FuzzInput (const std::uint8_t* dataToRead, std::size_t sizeToRead) : data (dataToRead), size (sizeToRead) {}

    std::uint8_t takeByte() { return position < size ? data[position++] : 0; }

    std::vector<std::uint8_t> takeBytes (std::size_t count)
    {
        const auto available = std::min (count, remaining());
        std::vector<std::uint8_t> bytes (data + position, data + position + available);
        position += available;
        return bytes;
    }

    std::vector<std::uint8_t> takeRest() { return takeBytes (remaining()); }

    std::size_t remaining() const { return size - position; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// A SysEx message around `payload`. JUCE copies the payload with memcpy, which
// must not be handed the null pointer of an empty vector.
inline juce::MidiMessage sysExAround (const std::vector<std::uint8_t>& payload)
{
    static const std::uint8_t none = 0;
    return juce::MidiMessage::createSysExMessage (payload.empty() ? &none : payload.data(), (int) payload.size());
}

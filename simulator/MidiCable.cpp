/*
 * Turns byte counts into arrival times by remembering when the cable next falls free.
 */
#include "MidiCable.h"

#include <algorithm>

namespace
{
constexpr double bitsPerByte = 10.0;
}

MidiCable::MidiCable (int baud) : secondsPerByte (baud > 0 ? bitsPerByte / baud : 0.0) {}

MidiCable::Clock::time_point MidiCable::carry (Clock::time_point handedOver, int byteCount)
{
    // At 31250 baud, 3 bytes on a free cable take 3 * 320 = 960 microseconds.
    freeAt = std::max (freeAt, handedOver) + transmissionTime (byteCount);
    return freeAt;
}

MidiCable::Clock::duration MidiCable::transmissionTime (int byteCount) const
{
    return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (byteCount * secondsPerByte));
}

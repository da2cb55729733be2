#pragma once

#include <chrono>

// When bytes handed to a MIDI cable of a given baud rate have crossed it:
// 10 bits a byte (start bit, 8 data bits, stop bit), one byte after the other,
// so a message handed over while the cable is busy waits for the one before.
// Computes times only; whoever delivers decides whether to sleep or to queue.
class MidiCable
{
public:
    using Clock = std::chrono::steady_clock;

    explicit MidiCable (int baud = 0); // 0: no cable, bytes arrive when handed over

    // Hands `byteCount` bytes to the cable at `handedOver`; returns when the
    // last of them has arrived at the other end.
    Clock::time_point carry (Clock::time_point handedOver, int byteCount);

    // How long `byteCount` bytes take on this cable when it is free.
    Clock::duration transmissionTime (int byteCount) const;

private:
    double secondsPerByte;
    Clock::time_point freeAt {};
};

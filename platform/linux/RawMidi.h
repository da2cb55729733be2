#pragma once

// The kernel's raw MIDI devices (/dev/snd/midiC*D*), reached through the
// kernel's own interface: the descriptor is ours, so that the stream owns it
// and polls it like a pipe.

#include <cstddef>
#include <optional>
#include <string>

namespace platform::alsa
{
struct RawMidiSubdevice
{
    int card = -1;
    int device = 0;
    int subdevice = -1; // -1: any free one
};

// True when the card has that output subdevice and the sequencer's MIDI
// driver would have named its port `portName` (after the subdevice, or
// after the device when the subdevice has no name of its own). A card's
// other kernel ports, such as a synthesizer's, name none of its raw devices.
bool isRawMidiOutputOf (const RawMidiSubdevice& subdevice, const std::string& portName);

// A non-blocking descriptor for the subdevice's output, or for both
// directions; -1, with `problem` saying why, when it cannot be opened.
int openRawMidi (const RawMidiSubdevice& subdevice, bool bothDirections, std::string& problem);

// Makes the kernel's buffer for an open raw device's output, or input,
// `bytes` large.
enum class RawMidiStream
{
    output,
    input
};
bool setRawMidiBufferSize (int fd, RawMidiStream stream, std::size_t bytes);

// "hw:CARD,DEVICE[,SUBDEVICE]", the card by number or id.
std::optional<RawMidiSubdevice> parseRawMidiName (const std::string& name);
} // namespace platform::alsa

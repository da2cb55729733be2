#pragma once

// The kernel's raw MIDI devices (/dev/snd/midiC*D*), through alsa-lib's raw
// MIDI interface, as streams that wait on the device's descriptor like a
// pipe's.

#include "platform/AlsaMidi.h"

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

// The subdevice's output, and with `withInput` its input too, each with a
// kernel buffer of `bufferBytes`: writes wait for room (within their
// deadlines) and reads for bytes, and dropUnsent() drops what the output's
// buffer still holds. The subdevice asked for or none: another one, which
// the kernel would choose when it is busy, is not the port asked for. Both
// streams closed, with `problem` saying why, when it cannot be opened.
RawMidiStreams openRawMidi (const RawMidiSubdevice& subdevice, bool withInput, std::size_t bufferBytes);

// "hw:CARD,DEVICE[,SUBDEVICE]", the card by number or id.
std::optional<RawMidiSubdevice> parseRawMidiName (const std::string& name);
} // namespace platform::alsa

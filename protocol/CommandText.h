#pragma once

#include "SysExMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The words both headless programs use for the updater's messages and the
// unit's replies, so that mivo-updater-cli --verbose and --log and
// mivo-device-sim --log name a message alike.

// "0x" and at least `digits` upper-case hexadecimal digits, e.g. 0x0DF000.
juce::String hexText (juce::uint32 value, int digits);

// "identity request", "enter update mode", "erase", "code packet", "finish"
// or "unknown message".
juce::String toString (CommandKind kind);

// The command's name, with its address and length where it carries them:
// "erase 0x040000, 0x9F000 bytes", "code packet 0x0DF000, 4096 bytes", "finish".
juce::String describeCommand (const CommandSummary& command);

// A reply of the unit: "identity reply" for `status` -1, "status N" otherwise.
juce::String describeDeviceReply (int status);

// Any message on the wire, in either direction: a command as describeCommand
// names it, a reply as describeDeviceReply names it (a reply exactly when
// readDeviceReply, the engine's reader, takes it for one), "unknown message" for
// any other SysEx, a system message by its name ("MIDI clock", "active
// sensing"), and a channel message as JUCE describes it ("Note on C3
// Velocity 64 Channel 1").
juce::String describeMessage (const juce::MidiMessage& message);

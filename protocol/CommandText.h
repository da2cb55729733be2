#pragma once

#include "SysExMessages.h"

// The words both headless programs use for the updater's messages, so that
// mivo-updater-cli --verbose and mivo-device-sim --log name a message alike.

// "0x" and at least `digits` upper-case hexadecimal digits, e.g. 0x0DF000.
juce::String hexText (juce::uint32 value, int digits);

// "identity request", "enter update mode", "erase", "code packet", "finish"
// or "unknown message".
juce::String toString (CommandKind kind);

// The command's name, with its address and length where it carries them:
// "erase 0x040000, 0x9F000 bytes", "code packet 0x0DF000, 4096 bytes", "finish".
juce::String describeCommand (const CommandSummary& command);

#pragma once

#include "platform/FileSystem.h"

// On Linux every MIDI port goes through ALSA's sequencer, whose device file
// this is. Without it the system lists no ports and can make none.
constexpr const char* alsaSequencerDevice = "/dev/snd/seq";

// True when the sequencer's device file can be opened for reading and writing.
inline bool canOpenSequencerDevice()
{
    return platform::canReadAndWrite (alsaSequencerDevice);
}

#pragma once

// On Linux every MIDI port goes through ALSA's sequencer, whose device file
// this is. Without it the system lists no ports and can make none.
constexpr const char* alsaSequencerDevice = "/dev/snd/seq";

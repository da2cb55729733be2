#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Linux only: the words behind SystemMidiPorts::whatToCheckWithoutPorts and
// whyNoVirtualPorts, for the sequencer's device file at `sequencerDevice`
// (platform::alsa::sequencerDevice; the tests name a file that is there or not).
juce::String sequencerWithoutPorts (const std::string& sequencerDevice);
juce::String sequencerWithoutVirtualPorts (const std::string& sequencerDevice);

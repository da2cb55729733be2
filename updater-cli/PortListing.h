#pragma once

#include "MidiPorts.h"

// What mivo-updater-cli --list prints: both port lists, each port with the
// index --in and --out take.
juce::String formatPortLists (const juce::Array<MidiPortInfo>& inputs, const juce::Array<MidiPortInfo>& outputs);

// What --list adds when either list is empty: what to do, then
// `whatToCheck`, the system's own words for where its ports come from
// (SystemMidiPorts::whatToCheckWithoutPorts). Empty while both lists have ports.
juce::String explainMissingPorts (const juce::Array<MidiPortInfo>& inputs, const juce::Array<MidiPortInfo>& outputs,
                                  const juce::String& whatToCheck);

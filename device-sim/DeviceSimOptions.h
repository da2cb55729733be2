#pragma once

#include "DeviceSimulator.h"

#include <string>
#include <vector>

// What mivo-device-sim was asked to do.
struct DeviceSimOptions
{
    enum class Mode
    {
        help,
        version,
        standardStreams,
        virtualPorts,
        rawDevice
    };

    static constexpr const char* defaultVirtualName = "MIVO K7r Simulator";

    Mode mode = Mode::help;
    juce::String virtualName { defaultVirtualName };
    juce::String rawDevice; // ALSA's name for it: hw:CARD,DEVICE[,SUBDEVICE]
    DeviceSimulatorConfig config;
    int exitAfterPackets = 0; // 0: never
    bool exitAfterFinish = false;
    juce::String romOutFile;
    bool log = false;
};

// Reads the arguments after the program name. Returns an empty string, or
// what is wrong with them (a usage error).
juce::String parseDeviceSimOptions (const std::vector<std::string>& arguments, DeviceSimOptions& options);

juce::String deviceSimUsage();

// A status byte of 128 or more is not a MIDI data byte: inside a SysEx on a
// MIDI 1.0 wire it cannot arrive as sent. Says what the updater gets instead,
// or nothing for a status that crosses unchanged.
juce::String wireNoteForStatus (int status);

#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// One unit to update or check: a pair of MIDI ports, or a device program.
struct UnitAddress
{
    juce::String inputPort; // index from --list or exact name
    juce::String outputPort;
    std::vector<std::string> deviceCommand; // program and its arguments; empty for a pair of ports

    bool isProgram() const { return ! deviceCommand.empty(); }
};

// What mivo-updater-cli was asked to do.
struct UpdaterCliOptions
{
    enum class Mode
    {
        help,
        version,
        listPorts,
        showHistory,
        update // or only the cable check, with identifyOnly
    };

    Mode mode = Mode::help;
    juce::String resourcesDirectory; // empty: the shipped images
    // Numbered from 1 in this order: the n-th --in with the n-th --out, then
    // each --device-cmd. Never empty in Mode::update.
    std::vector<UnitAddress> units;
    bool identifyOnly = false; // send the identity request and nothing else
    bool verbose = false;
    juce::String logFile; // --log: the transcript of every MIDI message; empty: none
    bool json = false;    // the events as JSON Lines on stdout instead of the human text there
};

// Reads the arguments after the program name. Returns an empty string, or
// what is wrong with them (a usage error).
juce::String parseUpdaterCliOptions (const std::vector<std::string>& arguments, UpdaterCliOptions& options);

juce::String updaterCliUsage();

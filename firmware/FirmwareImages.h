#pragma once

#include "MyMacUtility.h"

#include <array>

// The three firmware images that ship with the updater, in load order.
struct FirmwareImageInfo
{
    const char* displayName;    // as named in messages: "Main", "MainInfo", "Preset"
    const char* resourceName;   // resource file name without ".BIN"
    const char* expectedDigest; // MD5 of the shipped file, 32 lowercase hex digits
    int regionAddress;
    int regionSize;
};

enum class FirmwareImage { main = 0, mainInfo = 1, preset = 2 };

class FirmwareImages
{
public:
    FirmwareImages() = delete;

    static const std::array<FirmwareImageInfo, 3>& all();
    static const FirmwareImageInfo& get (FirmwareImage image);

    // Loads one image, refusing it (code 3) when it would not fit its ROM region.
    static int load (const FirmwareImageInfo& image, juce::MemoryBlock& block,
                     const ResourceBundle& bundle = ResourceBundle::mainBundle());
};

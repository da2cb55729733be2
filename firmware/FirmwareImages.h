#pragma once

#include "DeviceModels.h"
#include "MyMacUtility.h"

#include <vector>

// One of a model's firmware images, as the loader and the texts see it.
struct FirmwareImageInfo
{
    const char* displayName;    // as named in messages: "Main", "MainInfo", "Preset"
    const char* resourceName;   // resource file name without ".BIN"
    const char* expectedDigest; // MD5 of the shipped file, 32 lowercase hex digits
    int regionAddress;
    int regionSize;
};

class FirmwareImages
{
public:
    FirmwareImages() = delete;

    // The images of `model`, in load order, as its row of the model table names them.
    static std::vector<FirmwareImageInfo> of (const DeviceModel& model);
    // The product's images.
    static const std::vector<FirmwareImageInfo>& all();
    static const FirmwareImageInfo& get (FirmwareImage image);

    // Loads one image, refusing it (code 3) when it would not fit its ROM region.
    static int load (const FirmwareImageInfo& image, juce::MemoryBlock& block,
                     const ResourceBundle& bundle = ResourceBundle::mainBundle());
};

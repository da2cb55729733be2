#pragma once

#include "FirmwareImages.h"

// The three images of one update of one device model, loaded in the window's
// order (Main, MainInfo, Preset). A failed image stays empty and its message is kept, so
// that the window can show each in a box and the command line print each on
// a line. The blocks are never changed once loaded: the engine points into
// them while an update runs.
class FirmwareImageSet
{
public:
    // Loads the shipped images, or those in `bundle`, of the product or of `model`.
    explicit FirmwareImageSet (const ResourceBundle& bundle = ResourceBundle::mainBundle(),
                               const DeviceModel& model = DeviceModels::getProduct());
    // Images given as they are, unchecked: for tests and benchmarks.
    FirmwareImageSet (juce::MemoryBlock main, juce::MemoryBlock mainInfo, juce::MemoryBlock preset,
                      const DeviceModel& model = DeviceModels::getProduct());

    // The model the images are for: the update writes them into its ROM map.
    const DeviceModel& getModel() const { return *model; }

    const juce::MemoryBlock& get (FirmwareImage image) const { return blocks[(size_t) image]; }
    int getTotalBytes() const;

    // True when every image loaded; otherwise getFailures() says why, one
    // message per failed image ("Invalid Main file."), in load order.
    bool allLoaded() const { return failures.isEmpty(); }
    const juce::StringArray& getFailures() const { return failures; }

private:
    const DeviceModel* model;
    std::array<juce::MemoryBlock, 3> blocks;
    juce::StringArray failures;
};

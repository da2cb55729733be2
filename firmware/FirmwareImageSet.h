#pragma once

#include "FirmwareImages.h"

#include <vector>

// An image as something other than the file system delivered it: its bytes,
// or why there are none (MyMacUtility::missing or readFailed). The web page
// fetches its images and hands them over in this form.
struct DeliveredImage
{
    int readResult = MyMacUtility::loaded;
    juce::MemoryBlock bytes;
};

// An image that failed to load, and the loader's result code for it.
struct ImageFailure
{
    FirmwareImage image;
    int loaderResult; // a MyMacUtility::Result other than loaded
};

// The three images of one update of one device model, loaded in the window's
// order (Main, MainInfo, Preset). A failed image stays empty and its failure is kept, so
// that the window can show each in a box and the command line print each on
// a line. The blocks are never changed once loaded: the engine points into
// them while an update runs.
class FirmwareImageSet
{
public:
    // Loads the shipped images, or those in `bundle`, of the product or of `model`.
    explicit FirmwareImageSet (const ResourceBundle& bundle = ResourceBundle::mainBundle(),
                               const DeviceModel& model = DeviceModels::getProduct());
    // Images that were delivered rather than read, checked as the shipped
    // ones are (size and digest), with the same failures.
    explicit FirmwareImageSet (std::array<DeliveredImage, 3> delivered,
                               const DeviceModel& model = DeviceModels::getProduct());
    // Images given as they are, unchecked: for tests and benchmarks.
    FirmwareImageSet (juce::MemoryBlock main, juce::MemoryBlock mainInfo, juce::MemoryBlock preset,
                      const DeviceModel& model = DeviceModels::getProduct());

    // The model the images are for: the update writes them into its ROM map.
    const DeviceModel& getModel() const { return *model; }

    const juce::MemoryBlock& get (FirmwareImage image) const { return blocks[(size_t) image]; }
    int getTotalBytes() const;

    // True when every image loaded; otherwise getFailures() says why, one
    // failure per failed image, in load order.
    bool allLoaded() const { return failures.empty(); }
    const std::vector<ImageFailure>& getFailures() const { return failures; }

private:
    // Keeps the image's failure, when `result` is one.
    void noteResult (size_t index, int result);

    const DeviceModel* model;
    std::array<juce::MemoryBlock, 3> blocks;
    std::vector<ImageFailure> failures;
};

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
    size_t image;     // its index in the model's images
    const char* name; // as messages name it: its region's name ("Main")
    int loaderResult; // a MyMacUtility::Result other than loaded
};

// The images of one update of one device model, one for each image of its
// row, loaded in the row's order (the product's: Main, MainInfo, Preset). A
// failed image stays empty and its failure is kept, so that the window can
// show each in a box and the command line print each on a line. The blocks
// are never changed once loaded: the engine points into them while an update
// runs.
class FirmwareImageSet
{
public:
    // Loads the shipped images, or those in `bundle`, of the product or of `model`.
    explicit FirmwareImageSet (const ResourceBundle& bundle = ResourceBundle::mainBundle(),
                               const DeviceModel& model = DeviceModels::getProduct());
    // Images that were delivered rather than read, in the row's order,
    // checked as the shipped ones are (size and digest), with the same
    // failures. An image left out of the list counts as missing; one beyond
    // the row's images is no image of the model and is left alone.
    explicit FirmwareImageSet (std::vector<DeliveredImage> delivered,
                               const DeviceModel& model = DeviceModels::getProduct());
    // Images given as they are, in the row's order, unchecked: for tests and
    // benchmarks. An image left out of the list is empty.
    explicit FirmwareImageSet (std::vector<juce::MemoryBlock> images,
                               const DeviceModel& model = DeviceModels::getProduct());

    // The model the images are for: the update writes them into its ROM map.
    const DeviceModel& getModel() const { return *model; }

    // As many as the model's row has images.
    size_t getImageCount() const { return blocks.size(); }
    const juce::MemoryBlock& get (size_t image) const { return blocks[image]; }
    // One of the product's images.
    const juce::MemoryBlock& get (FirmwareImage image) const { return get ((size_t) image); }
    int getTotalBytes() const;

    // True when every image loaded; otherwise getFailures() says why, one
    // failure per failed image, in load order.
    bool allLoaded() const { return failures.empty(); }
    const std::vector<ImageFailure>& getFailures() const { return failures; }

private:
    // Keeps the failure of image `index`, when `result` is one.
    void noteResult (size_t index, const FirmwareImageInfo& image, int result);

    const DeviceModel* model;
    std::vector<juce::MemoryBlock> blocks;
    std::vector<ImageFailure> failures;
};

/*
 * Gathers an update's three images from resource files, from delivered bytes or directly from the
 * caller, and the two checking constructors record a failure for each image refused. One index
 * selects the same image in the blocks, the model's image list and FirmwareImage, so their orders
 * must agree. Only the model's address is kept, so the model must outlive the set.
 */
#include "FirmwareImageSet.h"

FirmwareImageSet::FirmwareImageSet (const ResourceBundle& bundle, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate)
{
    const auto images = FirmwareImages::of (*model);
    for (size_t i = 0; i < blocks.size(); ++i)
        noteResult (i, FirmwareImages::load (images[i], blocks[i], bundle));
}

FirmwareImageSet::FirmwareImageSet (std::array<DeliveredImage, 3> delivered, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate)
{
    const auto images = FirmwareImages::of (*model);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& image = delivered[i];
        // A failed delivery keeps its own code and skips the digest check.
        noteResult (i, image.readResult != MyMacUtility::loaded
                           ? image.readResult
                           : MyMacUtility::acceptImage (image.bytes, images[i].expectedDigest, blocks[i],
                                                        images[i].regionSize));
    }
}

void FirmwareImageSet::noteResult (size_t index, int result)
{
    if (result != MyMacUtility::loaded)
        failures.push_back ({ (FirmwareImage) index, result });
}

// No failure is recorded here, so allLoaded() is true even for empty blocks.
FirmwareImageSet::FirmwareImageSet (juce::MemoryBlock main, juce::MemoryBlock mainInfo, juce::MemoryBlock preset,
                                    const DeviceModel& modelToUpdate)
    : model (&modelToUpdate), blocks { std::move (main), std::move (mainInfo), std::move (preset) }
{
}

int FirmwareImageSet::getTotalBytes() const
{
    int total = 0;
    for (const auto& block : blocks)
        total += (int) block.getSize();
    return total;
}

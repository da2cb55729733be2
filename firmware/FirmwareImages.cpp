/*
 * Joins each image file of a device model with the ROM region it fills, giving the records from
 * which images are loaded and checked.
 */
#include "FirmwareImages.h"

namespace
{
// An image is named after the ROM region it fills and must fit it.
FirmwareImageInfo imageFor (const DeviceModel& model, const ImageFile& file)
{
    const auto& region = model.regionOf (file);
    return { region.name, file.resourceName, file.expectedDigest, (int) region.address, (int) region.size };
}
} // namespace

std::vector<FirmwareImageInfo> FirmwareImages::of (const DeviceModel& model)
{
    std::vector<FirmwareImageInfo> images;
    for (const auto& file : model.images)
        images.push_back (imageFor (model, file));
    return images;
}

const std::vector<FirmwareImageInfo>& FirmwareImages::all()
{
    // Built on the first call and kept, so references from all() and get() stay valid.
    static const auto images = of (DeviceModels::getProduct());
    return images;
}

const FirmwareImageInfo& FirmwareImages::get (FirmwareImage image)
{
    return all()[(size_t) image];
}

int FirmwareImages::load (const FirmwareImageInfo& image, juce::MemoryBlock& block, const ResourceBundle& bundle)
{
    // The region's size is the limit: an image of exactly that size can load, one byte more is
    // invalid.
    return MyMacUtility::loadBinaryData (image.resourceName, image.expectedDigest, block, bundle, image.regionSize);
}

/*
 * Joins a model's image files with the address and size of the ROM regions they fill, and loads an
 * image with that size as its limit.
 */
#include "FirmwareImages.h"

namespace
{
// An image is named after the ROM region it fills and must fit it.
FirmwareImageInfo imageFor (const DeviceModel& model, const ImageFile& file)
{
    const auto& region = model.getRomRegion (file.region);
    return { region.name, file.resourceName, file.expectedDigest, (int) region.address, (int) region.size };
}
} // namespace

std::array<FirmwareImageInfo, 3> FirmwareImages::of (const DeviceModel& model)
{
    // The row's order is kept, since get() indexes the result by FirmwareImage.
    return { imageFor (model, model.images[0]), imageFor (model, model.images[1]), imageFor (model, model.images[2]) };
}

const std::array<FirmwareImageInfo, 3>& FirmwareImages::all()
{
    static const auto images = of (DeviceModels::getProduct());
    return images;
}

const FirmwareImageInfo& FirmwareImages::get (FirmwareImage image)
{
    return all()[(size_t) image];
}

int FirmwareImages::load (const FirmwareImageInfo& image, juce::MemoryBlock& block, const ResourceBundle& bundle)
{
    // The limit is inclusive: a MainInfo image of 0x1000 bytes fits, one of 0x1001 is invalid.
    return MyMacUtility::loadBinaryData (image.resourceName, image.expectedDigest, block, bundle, image.regionSize);
}

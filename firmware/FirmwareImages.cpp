#include "FirmwareImages.h"

#include "DeviceFirmData.h"

namespace
{
// An image is named after the ROM region it fills and must fit it.
FirmwareImageInfo imageFor (RomRegionId regionId, const char* resourceName, const char* expectedDigest)
{
    const auto& region = DeviceFirmData::getRomRegion (regionId);
    return { region.name, resourceName, expectedDigest, (int) region.address, (int) region.size };
}
} // namespace

const std::array<FirmwareImageInfo, 3>& FirmwareImages::all()
{
    static const std::array<FirmwareImageInfo, 3> images { {
        imageFor (RomRegionId::main, "Main", "c9ec22b240deb73e06e9fdea5b7ae8d4"),
        imageFor (RomRegionId::mainInfo, "MAIN_INFO", "8077fc387f652ec226ee834c2d59653e"),
        imageFor (RomRegionId::preset, "Preset", "6ce6af318ac66cc5a7ae829a96d74fe1"),
    } };
    return images;
}

const FirmwareImageInfo& FirmwareImages::get (FirmwareImage image)
{
    return all()[(size_t) image];
}

int FirmwareImages::load (const FirmwareImageInfo& image, juce::MemoryBlock& block, const ResourceBundle& bundle)
{
    return MyMacUtility::loadBinaryData (image.resourceName, image.expectedDigest, block, bundle, image.regionSize);
}

/*
 * Fills one memory block per image of a device model, by index, from resource files, delivered
 * bytes or ready-made blocks. The first two ways pass each loader result to noteResult, which
 * keeps the failures; the third records none.
 */
#include "FirmwareImageSet.h"

// The initialisers read the member model, so the class must go on declaring it before blocks.
FirmwareImageSet::FirmwareImageSet (const ResourceBundle& bundle, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate), blocks (model->images.size())
{
    const auto images = FirmwareImages::of (*model);
    for (size_t i = 0; i < blocks.size(); ++i)
        noteResult (i, images[i], FirmwareImages::load (images[i], blocks[i], bundle));
}

FirmwareImageSet::FirmwareImageSet (std::vector<DeliveredImage> delivered, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate), blocks (model->images.size())
{
    // With three images in the row, a list of one gains two missing entries and a list of four
    // loses its last.
    delivered.resize (blocks.size(), { MyMacUtility::missing, {} });
    const auto images = FirmwareImages::of (*model);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& image = delivered[i];
        noteResult (i, images[i],
                    image.readResult != MyMacUtility::loaded
                        ? image.readResult
                        : MyMacUtility::acceptImage (image.bytes, images[i].expectedDigest, blocks[i],
                                                     images[i].regionSize));
    }
}

FirmwareImageSet::FirmwareImageSet (std::vector<juce::MemoryBlock> images, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate), blocks (std::move (images))
{
    // allLoaded() is true here even when padding leaves blocks empty.
    blocks.resize (model->images.size());
}

void FirmwareImageSet::noteResult (size_t index, const FirmwareImageInfo& image, int result)
{
    if (result != MyMacUtility::loaded)
        failures.push_back ({ index, image.displayName, result });
}

int FirmwareImageSet::getTotalBytes() const
{
    int total = 0;
    for (const auto& block : blocks)
        total += (int) block.getSize();
    return total;
}

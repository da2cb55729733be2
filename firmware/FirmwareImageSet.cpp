#include "FirmwareImageSet.h"

FirmwareImageSet::FirmwareImageSet (const ResourceBundle& bundle, const DeviceModel& modelToUpdate)
    : model (&modelToUpdate)
{
    const auto images = FirmwareImages::of (*model);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& image = images[i];
        const int result = FirmwareImages::load (image, blocks[i], bundle);
        if (result != MyMacUtility::loaded)
            failures.push_back ({ (FirmwareImage) i, result });
    }
}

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

#include "DeviceModels.h"

namespace
{
constexpr size_t indexOf (RomRegionId region) { return (size_t) region; }
constexpr size_t indexOf (FirmwareImage image) { return (size_t) image; }
} // namespace

const std::vector<DeviceModel>& DeviceModels::getTable()
{
    using Step = UpdateStep;
    static const std::vector<DeviceModel> table {
        {
            "Mivo K7r System v1.10",
            // Family code 0x374B, then the family member code.
            { { 0x4B, 0x37, 0x01, 0x00 }, { 0x4B, 0x37, 0x02, 0x00 } },
            {
                { "Boot", 0x00000, 0x23000, false },
                { "Preset", 0x23000, 0x1D000, true },
                { "Main", 0x40000, 0x9F000, true },
                { "MainInfo", 0xDF000, 0x1000, true },
            },
            {
                { indexOf (RomRegionId::main), "Main", "c9ec22b240deb73e06e9fdea5b7ae8d4" },
                { indexOf (RomRegionId::mainInfo), "MAIN_INFO", "8077fc387f652ec226ee834c2d59653e" },
                { indexOf (RomRegionId::preset), "Preset", "6ce6af318ac66cc5a7ae829a96d74fe1" },
            },
            {
                { Step::erase, indexOf (RomRegionId::main) },
                { Step::erase, indexOf (RomRegionId::mainInfo) },
                { Step::write, indexOf (FirmwareImage::mainInfo) },
                { Step::erase, indexOf (RomRegionId::preset) },
                { Step::write, indexOf (FirmwareImage::preset) },
                { Step::write, indexOf (FirmwareImage::main) },
            },
        },
    };
    return table;
}

int DeviceModel::findIdentity (const juce::uint8* identity) const
{
    // Four bytes are read from `identity` at most, and all must match: 4B 37 02 00 gives 1.
    for (size_t entry = 0; entry < identities.size(); ++entry)
        if (std::equal (identities[entry].begin(), identities[entry].end(), identity))
            return (int) entry;
    return -1;
}

const RomRegion& DeviceModel::regionOf (const UpdateStep& step) const
{
    return step.action == UpdateStep::erase ? romMap[step.index] : regionOf (images[step.index]);
}

juce::uint32 DeviceModel::getRomSize() const
{
    juce::uint32 size = 0;
    // Taking the largest end makes the result independent of region order: 0xDF000 + 0x1000 gives
    // 0xE0000.
    for (auto& region : romMap)
        size = std::max (size, region.end());
    return size;
}

const RomRegion* DeviceModel::findRomRegion (juce::uint32 address) const
{
    // A region's end is exclusive, so 0x23000 is found in Preset, not Boot.
    for (auto& region : romMap)
        if (region.contains (address))
            return &region;
    return nullptr;
}

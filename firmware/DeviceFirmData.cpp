#include "DeviceFirmData.h"

namespace
{
// Family code 0x374B (least significant byte first), then the family member
// code; byte 0 of each entry is the device model byte.
constexpr int deviceIdCount = 2;
constexpr unsigned char mivoDeviceId[deviceIdCount][4] = {
    { 0x4B, 0x37, 0x01, 0x00 },
    { 0x4B, 0x37, 0x02, 0x00 },
};

constexpr int packetSize = 4096;
constexpr int sendBufferSize = 0x10000;

// In RomRegionId order; the regions adjoin and together cover the ROM.
constexpr std::array<RomRegion, 4> romRegions { {
    { "Boot", 0x00000, 0x23000, false },
    { "Preset", 0x23000, 0x1D000, true },
    { "Main", 0x40000, 0x9F000, true },
    { "MainInfo", 0xDF000, 0x1000, true },
} };

int addressOf (RomRegionId region) { return (int) DeviceFirmData::getRomRegion (region).address; }
int sizeOf (RomRegionId region) { return (int) DeviceFirmData::getRomRegion (region).size; }

bool isTableIndex (int index)
{
    return index >= 0 && index < deviceIdCount;
}
} // namespace

int DeviceFirmData::getDeviceNum() { return deviceIdCount; }

juce::uint8 DeviceFirmData::getDeviceId (int index)
{
    return isTableIndex (index) ? mivoDeviceId[index][0] : 0;
}

void DeviceFirmData::getDeviceId_4Byte (int index, unsigned char* destination)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = isTableIndex (index) ? mivoDeviceId[index][i] : 0;
}

int DeviceFirmData::getPacketSize() { return packetSize; }
int DeviceFirmData::getSizeSendbuffer() { return sendBufferSize; }

const std::array<RomRegion, 4>& DeviceFirmData::getRomRegions() { return romRegions; }

const RomRegion& DeviceFirmData::getRomRegion (RomRegionId region) { return romRegions[(size_t) region]; }

const RomRegion* DeviceFirmData::findRomRegion (juce::uint32 address)
{
    for (auto& region : romRegions)
        if (region.contains (address))
            return &region;
    return nullptr;
}

int DeviceFirmData::getBootRomDataAddress() { return addressOf (RomRegionId::boot); }
int DeviceFirmData::getBootRomDataSize() { return sizeOf (RomRegionId::boot); }
int DeviceFirmData::getPresetRomDataAddress() { return addressOf (RomRegionId::preset); }
int DeviceFirmData::getPresetRomDataSize() { return sizeOf (RomRegionId::preset); }
int DeviceFirmData::getMainRomDataAddress() { return addressOf (RomRegionId::main); }
int DeviceFirmData::getMainRomDataSize() { return sizeOf (RomRegionId::main); }
int DeviceFirmData::getMainInfoRomDataAddress() { return addressOf (RomRegionId::mainInfo); }
int DeviceFirmData::getMainInfoRomDataSize() { return sizeOf (RomRegionId::mainInfo); }

int DeviceFirmData::getRomSize() { return (int) romRegions.back().end(); }

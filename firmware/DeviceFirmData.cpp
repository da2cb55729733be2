#include "DeviceFirmData.h"

namespace
{
constexpr int packetSize = 4096;
constexpr int sendBufferSize = 0x10000;

const DeviceModel& product() { return DeviceModels::getProduct(); }

int addressOf (RomRegionId region) { return (int) DeviceFirmData::getRomRegion (region).address; }
int sizeOf (RomRegionId region) { return (int) DeviceFirmData::getRomRegion (region).size; }

// Both identity getters rely on this test, because the vector's operator[] checks no bounds. With
// the table's two entries, 0 and 1 pass while -1 and 2 fail.
bool isTableIndex (int index)
{
    return index >= 0 && index < DeviceFirmData::getDeviceNum();
}
} // namespace

int DeviceFirmData::getDeviceNum() { return (int) product().identities.size(); }

juce::uint8 DeviceFirmData::getDeviceId (int index)
{
    return isTableIndex (index) ? product().identities[(size_t) index][0] : 0;
}

void DeviceFirmData::getDeviceId_4Byte (int index, unsigned char* destination)
{
    // The index is tested for each byte, so four bytes are written even for a bad index;
    // `destination` must have room for them.
    for (size_t i = 0; i < 4; ++i)
        destination[i] = isTableIndex (index) ? product().identities[(size_t) index][i] : 0;
}

int DeviceFirmData::getPacketSize() { return packetSize; }
int DeviceFirmData::getSizeSendbuffer() { return sendBufferSize; }

const std::vector<RomRegion>& DeviceFirmData::getRomRegions() { return product().romMap; }

const RomRegion& DeviceFirmData::getRomRegion (RomRegionId region) { return product().romMap[(size_t) region]; }

const RomRegion* DeviceFirmData::findRomRegion (juce::uint32 address) { return product().findRomRegion (address); }

int DeviceFirmData::getBootRomDataAddress() { return addressOf (RomRegionId::boot); }
int DeviceFirmData::getBootRomDataSize() { return sizeOf (RomRegionId::boot); }
int DeviceFirmData::getPresetRomDataAddress() { return addressOf (RomRegionId::preset); }
int DeviceFirmData::getPresetRomDataSize() { return sizeOf (RomRegionId::preset); }
int DeviceFirmData::getMainRomDataAddress() { return addressOf (RomRegionId::main); }
int DeviceFirmData::getMainRomDataSize() { return sizeOf (RomRegionId::main); }
int DeviceFirmData::getMainInfoRomDataAddress() { return addressOf (RomRegionId::mainInfo); }
int DeviceFirmData::getMainInfoRomDataSize() { return sizeOf (RomRegionId::mainInfo); }

int DeviceFirmData::getRomSize() { return (int) product().getRomSize(); }

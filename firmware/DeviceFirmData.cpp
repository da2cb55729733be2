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

constexpr int bootRomAddress = 0x00000, bootRomSize = 0x23000;
constexpr int presetRomAddress = 0x23000, presetRomSize = 0x1D000;
constexpr int mainRomAddress = 0x40000, mainRomSize = 0x9F000;
constexpr int mainInfoRomAddress = 0xDF000, mainInfoRomSize = 0x1000;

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

int DeviceFirmData::getBootRomDataAddress() { return bootRomAddress; }
int DeviceFirmData::getBootRomDataSize() { return bootRomSize; }
int DeviceFirmData::getPresetRomDataAddress() { return presetRomAddress; }
int DeviceFirmData::getPresetRomDataSize() { return presetRomSize; }
int DeviceFirmData::getMainRomDataAddress() { return mainRomAddress; }
int DeviceFirmData::getMainRomDataSize() { return mainRomSize; }
int DeviceFirmData::getMainInfoRomDataAddress() { return mainInfoRomAddress; }
int DeviceFirmData::getMainInfoRomDataSize() { return mainInfoRomSize; }

int DeviceFirmData::getRomSize() { return mainInfoRomAddress + mainInfoRomSize; }

#pragma once

#include "DeviceModels.h"

// Fixed facts about the supported device: its identities, the transfer sizes
// and the ROM map of the product, read from its row of the model table
// (DeviceModels). Stateless; safe to call from any thread.
class DeviceFirmData
{
public:
    DeviceFirmData() = delete;

    // The maker's one-byte SysEx manufacturer ID (bit 7 clear). Every command
    // starts with it, and the device's status replies carry it in byte 1.
    static constexpr juce::uint8 getManufacturerId() { return 0x7D; }

    static int getDeviceNum();
    // Byte 0 of identity-table entry `index` (the device model byte), or 0 for
    // an index outside the table.
    static juce::uint8 getDeviceId (int index);
    // Copies the 4 bytes of entry `index` to `destination`; four zero bytes for
    // an index outside the table.
    static void getDeviceId_4Byte (int index, unsigned char* destination);

    static int getPacketSize();
    static int getSizeSendbuffer();

    // The ROM map: every region, in address order, indexed by RomRegionId.
    static const std::vector<RomRegion>& getRomRegions();
    static const RomRegion& getRomRegion (RomRegionId region);
    // The region that holds `address`, or null outside the ROM.
    static const RomRegion* findRomRegion (juce::uint32 address);

    // The same map, one number at a time.
    static int getBootRomDataAddress();
    static int getBootRomDataSize();
    static int getPresetRomDataAddress();
    static int getPresetRomDataSize();
    static int getMainRomDataAddress();
    static int getMainRomDataSize();
    static int getMainInfoRomDataAddress();
    static int getMainInfoRomDataSize();

    // One past the last ROM address: the four regions together cover 0..0xE0000.
    static int getRomSize();
};

/*
 * Checks the constant tables that describe the supported devices and the layout of the ROM.
 * Identities are read through identityAt(), and the region table is compared with the single
 * getters, whose addresses are in turn pinned to fixed numbers, so a change on either side is
 * noticed. Boundaries get their own cases: indexes just outside the identity table, and the first
 * and last byte of each region.
 */
#include "DeviceFirmData.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Identity = std::array<unsigned char, 4>;

Identity identityAt (int index)
{
    Identity identity;
    identity.fill (0xEE); // garbage, so that every byte must be written
    DeviceFirmData::getDeviceId_4Byte (index, identity.data());
    return identity;
}
} // namespace

TEST (DeviceFirmData, IdentityTableHoldsBothSupportedDevices)
{
    ASSERT_EQ (DeviceFirmData::getDeviceNum(), 2);
    EXPECT_EQ (identityAt (0), (Identity { 0x4B, 0x37, 0x01, 0x00 }));
    EXPECT_EQ (identityAt (1), (Identity { 0x4B, 0x37, 0x02, 0x00 }));
}

TEST (DeviceFirmData, ModelByteIsFirstByteOfEachEntry)
{
    for (int i = 0; i < DeviceFirmData::getDeviceNum(); ++i)
        EXPECT_EQ (DeviceFirmData::getDeviceId (i), identityAt (i)[0]) << "entry " << i;
}

TEST (DeviceFirmData, IndexOutsideTableAnswersZero)
{
    // -1 and 2 are the nearest indexes outside the two entries. As identityAt() starts from 0xEE,
    // the zeros must have been written by the getter.
    for (int index : { -1, 2, -1000, 1000 })
    {
        EXPECT_EQ (DeviceFirmData::getDeviceId (index), 0) << "index " << index;
        EXPECT_EQ (identityAt (index), (Identity { 0, 0, 0, 0 })) << "index " << index;
    }
}

TEST (DeviceFirmData, TransferSizes)
{
    EXPECT_EQ (DeviceFirmData::getPacketSize(), 4096);
    // 16 packets of 4096 bytes.
    EXPECT_EQ (DeviceFirmData::getSizeSendbuffer(), 65536);
    EXPECT_EQ (DeviceFirmData::getManufacturerId(), 0x7D);
}

// Each region must begin where the one before ends: Boot runs from 0 to 0x23000, Preset to
// 0x40000, Main to 0xDF000 and MainInfo to 0xE0000. A gap or an overlap breaks one of the
// equalities.
TEST (DeviceFirmData, RomRegionsAdjoinInOrderAndCoverTheRom)
{
    EXPECT_EQ (DeviceFirmData::getBootRomDataAddress(), 0);
    EXPECT_EQ (DeviceFirmData::getBootRomDataSize(), DeviceFirmData::getPresetRomDataAddress());
    EXPECT_EQ (DeviceFirmData::getPresetRomDataAddress() + DeviceFirmData::getPresetRomDataSize(),
               DeviceFirmData::getMainRomDataAddress());
    EXPECT_EQ (DeviceFirmData::getMainRomDataAddress() + DeviceFirmData::getMainRomDataSize(),
               DeviceFirmData::getMainInfoRomDataAddress());
    EXPECT_EQ (DeviceFirmData::getMainInfoRomDataAddress() + DeviceFirmData::getMainInfoRomDataSize(), 0xE0000);
    EXPECT_EQ (DeviceFirmData::getRomSize(), 0xE0000);
}

// The relations above would still hold if a border between two regions moved, so the addresses are
// fixed here as numbers.
TEST (DeviceFirmData, RomMapAddresses)
{
    EXPECT_EQ (DeviceFirmData::getPresetRomDataAddress(), 0x23000);
    EXPECT_EQ (DeviceFirmData::getMainRomDataAddress(), 0x40000);
    EXPECT_EQ (DeviceFirmData::getMainRomDataSize(), 0x9F000);
    EXPECT_EQ (DeviceFirmData::getMainInfoRomDataAddress(), 0xDF000);
    EXPECT_EQ (DeviceFirmData::getMainInfoRomDataSize(), 0x1000);
}

TEST (DeviceFirmData, RegionTableAgreesWithTheGettersAndOnlyBootIsProtected)
{
    struct Expected
    {
        RomRegionId id;
        const char* name;
        int address, size;
        bool updatable;
    };
    const Expected table[] = {
        { RomRegionId::boot, "Boot", DeviceFirmData::getBootRomDataAddress(), DeviceFirmData::getBootRomDataSize(),
          false },
        { RomRegionId::preset, "Preset", DeviceFirmData::getPresetRomDataAddress(),
          DeviceFirmData::getPresetRomDataSize(), true },
        { RomRegionId::main, "Main", DeviceFirmData::getMainRomDataAddress(), DeviceFirmData::getMainRomDataSize(),
          true },
        { RomRegionId::mainInfo, "MainInfo", DeviceFirmData::getMainInfoRomDataAddress(),
          DeviceFirmData::getMainInfoRomDataSize(), true },
    };

    // Stops here on a mismatch, because the loop indexes the region table by id.
    ASSERT_EQ (DeviceFirmData::getRomRegions().size(), std::size (table));
    for (auto& expected : table)
    {
        const auto& region = DeviceFirmData::getRomRegion (expected.id);
        // Compares addresses: getRomRegion() must return the table's own element, and the id's
        // value must be its index.
        EXPECT_EQ (&region, &DeviceFirmData::getRomRegions()[(size_t) expected.id]) << expected.name;
        EXPECT_STREQ (region.name, expected.name);
        EXPECT_EQ ((int) region.address, expected.address) << expected.name;
        EXPECT_EQ ((int) region.size, expected.size) << expected.name;
        EXPECT_EQ (region.updatable, expected.updatable) << expected.name;
    }
}

TEST (DeviceFirmData, FindRomRegionHonoursEachRegionsFirstAndLastByte)
{
    for (auto& region : DeviceFirmData::getRomRegions())
    {
        EXPECT_EQ (DeviceFirmData::findRomRegion (region.address), &region) << region.name;
        // end() is one past the last byte: for Preset it is 0x40000, which belongs to Main, so
        // 0x3FFFF is asked for.
        EXPECT_EQ (DeviceFirmData::findRomRegion (region.end() - 1), &region) << region.name;
    }
    // The ROM size, 0xE0000, is the first address past the last region and so lies in none.
    EXPECT_EQ (DeviceFirmData::findRomRegion ((juce::uint32) DeviceFirmData::getRomSize()), nullptr);
    EXPECT_EQ (DeviceFirmData::findRomRegion (0xFFFFFFFFu), nullptr);
}

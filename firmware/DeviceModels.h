#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

struct RomRegion
{
    const char* name; // as messages name it: "Boot", "Preset", "Main", "MainInfo"
    juce::uint32 address;
    juce::uint32 size;
    bool updatable; // the updater may erase and write it; Boot it must never touch

    juce::uint32 end() const { return address + size; }
    bool contains (juce::uint32 romAddress) const { return romAddress >= address && romAddress < end(); }
};

// One image file a model's update writes, and the region it fills.
struct ImageFile
{
    size_t region;              // its index in the model's ROM map
    const char* resourceName;   // resource file name without ".BIN"
    const char* expectedDigest; // MD5 of the shipped file, 32 lowercase hex digits
};

// One ROM step of an update: a region erased, or an image written into the
// region its file names (which an earlier step has erased).
struct UpdateStep
{
    enum Action { erase, write };

    Action action;
    size_t index; // erase: the region's index in the ROM map; write: the image's in the model's images
};

// A four-byte identity as the identity reply carries it after the
// manufacturer ID: family code, then member code, each least significant byte
// first. Byte 0 is the device model byte every command carries.
using DeviceIdentity = std::array<juce::uint8, 4>;

// Everything that sets one model of the unit apart: the identities it
// answers with, its ROM map, the images written into it, the steps of its
// update and the name the texts give it. The engine, the simulator, the
// image loader and the texts read a model only through this row.
struct DeviceModel
{
    const char* name;                       // "Mivo K7r System v1.10", as the window's title names it
    std::vector<DeviceIdentity> identities; // its device-table entries
    std::vector<RomRegion> romMap;          // together they cover 0..getRomSize()
    std::vector<ImageFile> images;          // in load order
    std::vector<UpdateStep> plan;           // the ROM steps of an update, in the order they are taken

    // The device-table entry that `identity` (four bytes) matches, or -1.
    int findIdentity (const juce::uint8* identity) const;
    // The region a step erases or writes.
    const RomRegion& regionOf (const UpdateStep& step) const;
    const RomRegion& regionOf (const ImageFile& image) const { return romMap[image.region]; }
    // The region that holds `address`, or null outside the ROM.
    const RomRegion* findRomRegion (juce::uint32 address) const;
    // One past the last ROM address.
    juce::uint32 getRomSize() const;
};

// The product's ROM regions, by their index in its ROM map (address order).
enum class RomRegionId { boot = 0, preset = 1, main = 2, mainInfo = 3 };

// The product's images, by their index in its row (load order).
enum class FirmwareImage { main = 0, mainInfo = 1, preset = 2 };

// The models the program updates, one row each. The product has one: the
// unit the program is named after. A test hands a row of its own to the image
// set and the simulator it builds (nothing here changes for it).
class DeviceModels
{
public:
    DeviceModels() = delete;

    static const std::vector<DeviceModel>& getTable();
    // The unit the program is named after: the table's first row.
    static const DeviceModel& getProduct() { return getTable().front(); }
};

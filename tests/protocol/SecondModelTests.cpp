// A second device model costs one row of the model table: a row defined here
// alone, with its own identity, ROM map and image files, is loaded, played by
// the simulator and updated end to end without a line of product code for it.
#include "SimulatedUpdate.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <string>

namespace
{
using K = CommandKind;

juce::MemoryBlock patternImage (size_t size, juce::uint8 seed)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (juce::uint8) (seed + i * 7);
    return block;
}

// The test model's images, written where its row says they ship, and the row
// itself, whose digests are those of the files written.
class SecondModel : public ::testing::Test
{
protected:
    SecondModel()
    {
        folder.createDirectory();
        const std::array<const char*, 3> files { "UnitMain", "UnitInfo", "UnitPreset" };
        for (size_t i = 0; i < files.size(); ++i)
        {
            folder.getChildFile (juce::String (files[i]) + ".BIN").replaceWithData (blocks[i].getData(),
                                                                                    blocks[i].getSize());
            digests[i] = juce::MD5 (blocks[i]).toHexString().toStdString();
        }

        // Another identity, and a smaller ROM whose regions lie in another
        // order: Main first, then MainInfo, then Preset.
        model = DeviceModel {
            "Test Unit v0.1",
            { { 0x54, 0x55, 0x01, 0x00 } },
            { {
                { "Boot", 0x0000, 0x1000, false },
                { "Preset", 0x6800, 0x1800, true },
                { "Main", 0x1000, 0x5000, true },
                { "MainInfo", 0x6000, 0x0800, true },
            } },
            { {
                { RomRegionId::main, files[0], digests[0].c_str() },
                { RomRegionId::mainInfo, files[1], digests[1].c_str() },
                { RomRegionId::preset, files[2], digests[2].c_str() },
            } },
        };
    }

    ~SecondModel() override { folder.deleteRecursively(); }

    // Runs an update of the images loaded for the test model against a
    // simulated unit that plays `played`.
    void update (const DeviceModel& played)
    {
        const FirmwareImageSet images (ResourceBundle (folder), model);
        ASSERT_TRUE (images.allLoaded()) << describeImageFailures (images).joinIntoString (" ");

        DeviceSimulatorConfig config;
        config.model = &played;
        ports = std::make_unique<SimulatorPorts> (config);
        UpdateSession session (listener, [] { return false; }, fastLimits);
        session.setImages (images);
        ASSERT_EQ (session.open (*ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier), std::nullopt);
        session.run();
    }

    std::vector<juce::String> messages() const
    {
        std::vector<juce::String> result;
        for (const auto& box : listener.getBoxes())
            result.push_back (box.message);
        return result;
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("mivo-second-model", {}, false);
    // Main in five packets (the last one short), MainInfo in one, Preset in two.
    const std::array<juce::MemoryBlock, 3> blocks { patternImage (0x4321, 1), patternImage (0x800, 2),
                                                    patternImage (0x1100, 3) };
    std::array<std::string, 3> digests;
    DeviceModel model;
    RecordingListener listener;
    std::unique_ptr<SimulatorPorts> ports;
};

TEST_F (SecondModel, IsLoadedPlayedAndUpdatedEndToEnd)
{
    update (model);

    EXPECT_EQ (messages(), std::vector<juce::String> { "Firmware update completed!" });
    auto& device = ports->getDevice();
    EXPECT_TRUE (device.finished());
    EXPECT_TRUE (device.getProtocolErrors().isEmpty()) << device.getProtocolErrors().joinIntoString ("\n");
    EXPECT_EQ (device.romMismatch (blocks[0], blocks[1], blocks[2]), juce::String());

    // The erases name the test model's regions, and the commands carry its model byte.
    std::vector<std::pair<juce::uint32, juce::uint32>> erased;
    for (const auto& command : device.getCommands())
        if (command.kind == K::erase)
            erased.emplace_back (command.address, command.length);
    const std::vector<std::pair<juce::uint32, juce::uint32>> regions { { 0x1000, 0x5000 },
                                                                       { 0x6000, 0x0800 },
                                                                       { 0x6800, 0x1800 } };
    EXPECT_EQ (erased, regions);
}

// The images are for the test model: a unit of the product's model that
// answers is not one of theirs.
TEST_F (SecondModel, ItsImagesAreNotWrittenIntoTheProductsUnit)
{
    update (DeviceModels::getProduct());

    EXPECT_EQ (messages(), std::vector<juce::String> { "Illegal device connected." });
    EXPECT_EQ (ports->getDevice().getCommands().size(), 1u);
}

// The row's digests guard its images as the product's guard the shipped ones.
TEST_F (SecondModel, ImageThatDiffersFromItsRowsDigestIsRefused)
{
    digests[1][0] = digests[1][0] == '0' ? '1' : '0';
    const FirmwareImageSet images (ResourceBundle (folder), model);
    EXPECT_EQ (describeImageFailures (images), juce::StringArray ("Invalid MainInfo file."));
}
} // namespace

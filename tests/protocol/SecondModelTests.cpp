// Another device model costs one row of the model table: a row defined here
// alone, with its own identity, ROM map, image files and plan, is loaded,
// played by the simulator and updated end to end without a line of product
// code for it.
#include "SimulatedUpdate.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <string>

namespace
{
using K = CommandKind;
using Step = UpdateStep;

juce::MemoryBlock patternImage (size_t size, juce::uint8 seed)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (juce::uint8) (seed + i * 7);
    return block;
}

// A test model's image files, written into a folder of their own, and the
// digests of the files written, for the row to name.
class ImageFolder
{
public:
    ImageFolder (std::vector<const char*> fileNames, std::vector<juce::MemoryBlock> images)
        : blocks (std::move (images))
    {
        folder.createDirectory();
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            folder.getChildFile (juce::String (fileNames[i]) + ".BIN").replaceWithData (blocks[i].getData(),
                                                                                        blocks[i].getSize());
            digests.push_back (juce::MD5 (blocks[i]).toHexString().toStdString());
        }
    }

    ~ImageFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("mivo-second-model", {}, false);
    const std::vector<juce::MemoryBlock> blocks;
    std::vector<std::string> digests;
};

DeviceSimulatorConfig playing (const DeviceModel& model, DeviceSimulatorConfig config)
{
    config.model = &model;
    return config;
}

// Loads `model`'s images from `files` and updates a simulated unit that plays
// `played`, on the simulated clock, with the session the programs use.
class ModelUpdate
{
public:
    ModelUpdate (const DeviceModel& model, const ImageFolder& files, const DeviceModel& played,
                 DeviceSimulatorConfig config = {})
        : images (ResourceBundle (files.folder), model),
          ports (playing (played, std::move (config)), &clock),
          session (listener, [] { return false; }, fastLimits, &clock)
    {
        session.setImages (images);
    }

    // False when the images did not load (the failures are in `images`) or
    // the ports did not open; otherwise the update has run.
    bool run()
    {
        if (! images.allLoaded()
            || session.open (ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier).has_value())
            return false;
        session.run();
        return true;
    }

    std::vector<juce::String> messages() const
    {
        std::vector<juce::String> result;
        for (const auto& box : listener.getBoxes())
            result.push_back (box.message);
        return result;
    }

    DeviceSimulator& device() { return ports.getDevice(); }

    const FirmwareImageSet images;
    SimulatedClock clock;
    SimulatorPorts ports;
    RecordingListener listener;
    UpdateSession session;
};

//==============================================================================
// A model of the product's shape: its four regions in the product's places in
// the map, a smaller ROM whose regions lie in another order (Main first,
// then MainInfo, then Preset), and the product's plan.
class SecondModel : public ::testing::Test
{
protected:
    DeviceModel rowWith (const std::vector<std::string>& digests) const
    {
        return DeviceModel {
            "Test Unit v0.1",
            { { 0x54, 0x55, 0x01, 0x00 } },
            {
                { "Boot", 0x0000, 0x1000, false },
                { "Preset", 0x6800, 0x1800, true },
                { "Main", 0x1000, 0x5000, true },
                { "MainInfo", 0x6000, 0x0800, true },
            },
            {
                { main, "UnitMain", digests[0].c_str() },
                { mainInfo, "UnitInfo", digests[1].c_str() },
                { preset, "UnitPreset", digests[2].c_str() },
            },
            {
                { Step::erase, main },
                { Step::erase, mainInfo },
                { Step::write, 1 },
                { Step::erase, preset },
                { Step::write, 2 },
                { Step::write, 0 },
            },
        };
    }

    static constexpr size_t preset = 1, main = 2, mainInfo = 3;
    // Main in five packets (the last one short), MainInfo in one, Preset in two.
    const ImageFolder files { { "UnitMain", "UnitInfo", "UnitPreset" },
                              { patternImage (0x4321, 1), patternImage (0x800, 2), patternImage (0x1100, 3) } };
    const DeviceModel model = rowWith (files.digests);
};

TEST_F (SecondModel, IsLoadedPlayedAndUpdatedEndToEnd)
{
    ModelUpdate update (model, files, model);
    ASSERT_TRUE (update.run()) << describeImageFailures (update.images).joinIntoString (" ");

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    auto& device = update.device();
    EXPECT_TRUE (device.finished());
    EXPECT_TRUE (device.getProtocolErrors().isEmpty()) << device.getProtocolErrors().joinIntoString ("\n");
    EXPECT_EQ (device.romMismatch (files.blocks), juce::String());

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
    ModelUpdate update (model, files, DeviceModels::getProduct());
    ASSERT_TRUE (update.run());

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Illegal device connected." });
    EXPECT_EQ (update.device().getCommands().size(), 1u);
}

// The row's digests guard its images as the product's guard the shipped ones.
TEST_F (SecondModel, ImageThatDiffersFromItsRowsDigestIsRefused)
{
    auto digests = files.digests;
    digests[1][0] = digests[1][0] == '0' ? '1' : '0';
    const auto row = rowWith (digests);
    const FirmwareImageSet images (ResourceBundle (files.folder), row);
    EXPECT_EQ (describeImageFailures (images), juce::StringArray ("Invalid MainInfo file."));
}

} // namespace

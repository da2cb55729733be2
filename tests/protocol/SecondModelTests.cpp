// Another device model costs one row of the model table: a row defined here
// alone, with its own identity, ROM map, image files and plan, is loaded,
// played by the simulator and updated end to end without a line of product
// code for it.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"

#include "platform/testing/ProcessControl.h"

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
                                  .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-second-model"), {}, false);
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

// The ROM steps the unit received, in words: "erase Main", then "write
// MainInfo" for the packets of one image in a row; "finish" last.
std::vector<std::string> romSteps (DeviceSimulator& device, const DeviceModel& model)
{
    std::vector<std::string> steps;
    for (const auto& command : device.getCommands())
    {
        std::string step;
        if (command.kind == K::erase || command.kind == K::codePacket)
        {
            const auto* region = model.findRomRegion (command.address);
            step = std::string (command.kind == K::erase ? "erase " : "write ") + (region ? region->name : "nowhere");
        }
        else if (command.kind == K::finish)
        {
            step = "finish";
        }
        if (! step.empty() && (steps.empty() || steps.back() != step || command.kind != K::codePacket))
            steps.push_back (step);
    }
    return steps;
}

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

//==============================================================================
// A model of another shape: four images, loaded in another order than they
// are written, and a plan over five regions that ends with an erase (the
// unit's user data cleared once the new firmware is in).
class FiveRegionModel : public ::testing::Test
{
protected:
    static constexpr size_t boot = 0, main = 1, mainInfo = 2, voices = 3, preset = 4, userData = 5;
    static constexpr size_t voicesImage = 0, mainImage = 1, presetImage = 2, mainInfoImage = 3;

    // Voices in two packets, Main in five (the last one short), Preset in one
    // full packet, MainInfo in one. The packets go out in the plan's order:
    // MainInfo 0, Voices 1 and 2, Preset 3, Main 4 to 8.
    const ImageFolder files { { "FiveVoices", "FiveMain", "FivePreset", "FiveInfo" },
                              { patternImage (0x1F00, 4), patternImage (0x4321, 5), patternImage (0x1000, 6),
                                patternImage (0x0800, 7) } };
    static constexpr int lastPacket = 8;
    static constexpr juce::uint32 lastPacketAddress = 0x1000 + 0x4000; // Main's fifth

    const DeviceModel model {
        "Five Region Unit v2.0",
        { { 0x46, 0x52, 0x05, 0x00 } },
        {
            { "Boot", 0x0000, 0x1000, false },
            { "Main", 0x1000, 0x4800, true },
            { "MainInfo", 0x5800, 0x0800, true },
            { "Voices", 0x6000, 0x2000, true },
            { "Preset", 0x8000, 0x1000, true },
            { "UserData", 0x9000, 0x0800, true },
        },
        {
            { voices, "FiveVoices", files.digests[0].c_str() },
            { main, "FiveMain", files.digests[1].c_str() },
            { preset, "FivePreset", files.digests[2].c_str() },
            { mainInfo, "FiveInfo", files.digests[3].c_str() },
        },
        {
            { Step::erase, main },
            { Step::erase, mainInfo },
            { Step::write, mainInfoImage },
            { Step::erase, voices },
            { Step::write, voicesImage },
            { Step::erase, preset },
            { Step::write, presetImage },
            { Step::write, mainImage },
            { Step::erase, userData },
        },
    };

    // The ROM after the update, region by region: each image followed by
    // erased bytes, UserData erased, Boot untouched.
    void expectRomUpdated (DeviceSimulator& device) const
    {
        const std::pair<size_t, const juce::MemoryBlock*> contents[] {
            { main, &files.blocks[mainImage] },       { mainInfo, &files.blocks[mainInfoImage] },
            { voices, &files.blocks[voicesImage] },   { preset, &files.blocks[presetImage] },
            { userData, nullptr },
        };
        for (const auto& [region, image] : contents)
        {
            const auto& r = model.romMap[region];
            EXPECT_EQ (device.regionMismatch (r.address, r.size, image != nullptr ? *image : juce::MemoryBlock()),
                       juce::String())
                << r.name;
        }
        const auto rom = device.getRom();
        const auto* bytes = static_cast<const juce::uint8*> (rom.getData());
        EXPECT_TRUE (std::all_of (bytes, bytes + model.romMap[boot].size,
                                  [] (juce::uint8 byte) { return byte == DeviceSimulator::factoryByte; }));
    }

    const std::vector<std::string> plannedSteps { "erase Main",   "erase MainInfo", "write MainInfo",
                                                  "erase Voices", "write Voices",   "erase Preset",
                                                  "write Preset", "write Main",     "erase UserData" };
};

TEST_F (FiveRegionModel, IsUpdatedStepByStepAsItsRowPlans)
{
    ModelUpdate update (model, files, model);
    ASSERT_TRUE (update.run()) << describeImageFailures (update.images).joinIntoString (" ");

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    EXPECT_TRUE (update.device().getProtocolErrors().isEmpty())
        << update.device().getProtocolErrors().joinIntoString ("\n");
    auto steps = plannedSteps;
    steps.push_back ("finish");
    EXPECT_EQ (romSteps (update.device(), model), steps);
    expectRomUpdated (update.device());
    const auto total = (int) (0x1F00 + 0x4321 + 0x1000 + 0x0800);
    EXPECT_EQ (update.listener.getProgress().back(), std::make_pair (total, total));
}

// Main's next-to-last packet is answered only once the next message arrives,
// and the unit ignores Main's last packet: the held answer is taken for the
// last packet's, and a reply went missing. Before the finish the engine sends
// the last write's last packet once more, after the final erase, and the
// unit writes it then; a confirmation aimed at the final erase would leave
// Main a packet short.
TEST_F (FiveRegionModel, AnswersThatMayRunBehindConfirmTheLastWriteNotTheFinalErase)
{
    ModelUpdate update (model, files, model,
                        lateFor (CommandMatch::packet (lastPacket - 1), ignoring ({ lastPacket })));
    ASSERT_TRUE (update.run());

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    const auto events = update.listener.getEvents();
    const auto confirmation = "resent " + juce::String::toHexString ((int) lastPacketAddress)
                              + " attempt 1 (answers may run behind)";
    EXPECT_EQ (std::count (events.begin(), events.end(), confirmation), 1)
        << juce::StringArray (events.data(), (int) events.size()).joinIntoString ("\n");

    auto steps = plannedSteps;
    steps.insert (steps.end(), { "write Main", "finish" });
    EXPECT_EQ (romSteps (update.device(), model), steps);
    const auto commands = update.device().getCommands();
    ASSERT_GE (commands.size(), 2u);
    EXPECT_EQ (commands[commands.size() - 2].address, lastPacketAddress);
    EXPECT_EQ (commands[commands.size() - 2].packetIndex, lastPacket);
    expectRomUpdated (update.device());
}

// A plan of erases alone has no packet to confirm: when a reply went missing
// (an erase's echo, learnt from the first erase, that the second never has),
// the update goes on to its finish without sending any packet.
TEST_F (FiveRegionModel, APlanWithoutWritesConfirmsNothing)
{
    auto eraseOnly = model;
    eraseOnly.images.clear();
    eraseOnly.plan = { { Step::erase, userData }, { Step::erase, preset } };
    const auto first = model.romMap[userData].address;
    ModelUpdate update (eraseOnly, files, eraseOnly, doubledFor (CommandMatch::eraseOf (first)));
    ASSERT_TRUE (update.run());

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    EXPECT_EQ (romSteps (update.device(), eraseOnly),
               (std::vector<std::string> { "erase UserData", "erase Preset", "finish" }));
    for (const auto& event : update.listener.getEvents())
        EXPECT_FALSE (event.startsWith ("resent")) << event;
}
} // namespace

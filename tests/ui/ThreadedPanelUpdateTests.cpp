// Whole updates through the real panel, its MIDI seam joined to the device
// simulator: what the user sees at the end, and closing the window mid-update.
#include "PanelSupport.h"
#include "SimulatorPorts.h"

#include "platform/testing/ProcessControl.h"

namespace
{
using K = CommandKind;

class ThreadedPanelUpdate : public ::testing::Test
{
protected:
    ~ThreadedPanelUpdate() override
    {
        panel.reset();
        historyFolder.deleteRecursively();
    }

    void buildPanel (DeviceSimulatorConfig config, UpdateLimits limits = { 2000, 200 })
    {
        simulator = std::make_unique<SimulatorPorts> (std::move (config));
        panel = std::make_unique<MainComponent> (*simulator, images.bundle(), boxes, limits, historyFolder);
        panel->setVisible (true);
    }

    void runUpdate()
    {
        click (findButton (*panel, "Execute"));
        ASSERT_TRUE (pumpUntil ([this] { return ! panel->isThreadRunning(); }));
        pumpQueuedMessages();
    }

    std::vector<K> commandKinds() const
    {
        std::vector<K> kinds;
        for (const auto& command : simulator->getDevice().getCommands())
            kinds.push_back (command.kind);
        return kinds;
    }

    void expectOnlyExitEnabled()
    {
        EXPECT_TRUE (findButton (*panel, "Exit").isEnabled());
        for (juce::Component* control : std::initializer_list<juce::Component*> {
                 &findButton (*panel, "Execute"), &findButton (*panel, "Rescan Device"),
                 &findCombo (*panel, "Input Device"), &findCombo (*panel, "Output Device") })
            EXPECT_FALSE (control->isEnabled()) << control->getName();
    }

    // The share of the bar's inner width (448 px) that the lozenge covers, as drawn.
    double drawnProgress()
    {
        auto& bar = findProgressBar (*panel);
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
        int blueColumns = 0;
        for (int x = 1; x < image.getWidth() - 1; ++x)
        {
            const auto pixel = image.getPixelAt (x, image.getHeight() - 4);
            if (pixel.getBlue() > pixel.getRed() + 60)
                ++blueColumns;
        }
        return blueColumns / (double) (image.getWidth() - 2);
    }

    // The bar shows a rising value catching up gradually, so wait for the
    // drawing to arrive at `expected` (to within a pixel or two).
    void expectBarDrawnAt (double expected)
    {
        const double tolerance = 2.0 / 448;
        pumpUntil ([&] { return std::abs (drawnProgress() - expected) <= tolerance; }, 10000);
        EXPECT_NEAR (drawnProgress(), expected, tolerance);
    }

    ImageDirectory images;
    RecordingBoxPresenter boxes;
    const juce::File historyFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-window-history"), "");
    std::unique_ptr<SimulatorPorts> simulator;
    std::unique_ptr<MainComponent> panel;
};

constexpr int totalBytes = mainImageSize + mainInfoImageSize + presetImageSize;

TEST_F (ThreadedPanelUpdate, CompleteUpdateFillsTheRomShowsCompletionAndLeavesOnlyExit)
{
    buildPanel ({});
    runUpdate();

    const ShownBox completed { "info", "", "Firmware update completed!", { "OK" } };
    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { completed });

    auto& device = simulator->getDevice();
    EXPECT_TRUE (device.finished());
    EXPECT_TRUE (device.getProtocolErrors().isEmpty()) << device.getProtocolErrors().joinIntoString ("\n");
    juce::MemoryBlock main, mainInfo, preset;
    ASSERT_EQ (FirmwareImages::load (FirmwareImages::get (FirmwareImage::main), main, images.bundle()), 0);
    ASSERT_EQ (FirmwareImages::load (FirmwareImages::get (FirmwareImage::mainInfo), mainInfo, images.bundle()), 0);
    ASSERT_EQ (FirmwareImages::load (FirmwareImages::get (FirmwareImage::preset), preset, images.bundle()), 0);
    EXPECT_EQ (device.romMismatch ({ main, mainInfo, preset }), juce::String());

    EXPECT_EQ (findCounterLabel (*panel).getText(), juce::String (totalBytes) + "/" + juce::String (totalBytes));
    expectBarDrawnAt (1.0);
    expectOnlyExitEnabled();
}

// A failure mid-write: its one box, no finish command, and the bar and the
// counter keep what was acknowledged before it.
TEST_F (ThreadedPanelUpdate, RefusedPacketStopsTheWriteAndKeepsTheLastProgress)
{
    DeviceSimulatorConfig config;
    config.injectedStatusFor = CommandMatch::packet (26); // MainInfo (1 packet) and Preset (25) are written
    config.injectedStatus = 255;
    buildPanel (config);
    runUpdate();

    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { errorBox ("Transfer error occurred.") });
    const auto kinds = commandKinds();
    EXPECT_EQ (kinds.back(), K::codePacket);
    EXPECT_EQ (std::count (kinds.begin(), kinds.end(), K::finish), 0);

    const int written = mainInfoImageSize + presetImageSize;
    EXPECT_EQ (findCounterLabel (*panel).getText(), juce::String (written) + "/" + juce::String (totalBytes));
    expectBarDrawnAt (written / (double) totalBytes);
    expectOnlyExitEnabled();
}

// The same failure leaves the unit without complete firmware: the box keeps
// the system's own text, and once it is dismissed the panel says what to do,
// left of "Execute", in dark red. The panel is saved beside the build for a
// look (panel-firmware-incomplete.png).
TEST_F (ThreadedPanelUpdate, AFailureMidWriteLeavesTheAdviceOnThePanelAfterTheBox)
{
    DeviceSimulatorConfig config;
    config.injectedStatusFor = CommandMatch::packet (26);
    config.injectedStatus = 255;
    buildPanel (config);
    auto& advice = findAdviceLabel (*panel);
    EXPECT_EQ (advice.getText(), "");
    runUpdate();

    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { errorBox ("Transfer error occurred.") });
    EXPECT_EQ (advice.getText(), incompleteFirmwareAdvice());
    EXPECT_TRUE (advice.isVisible());
    const auto executeLeft = findButton (*panel, "Execute").getX();
    EXPECT_LE (advice.getRight(), executeLeft);
    EXPECT_GE (advice.getY(), findProgressBar (*panel).getBottom());

    const auto shot = panel->createComponentSnapshot (panel->getLocalBounds());
    const auto file = juce::File (MIVO_SNAPSHOT_DIR).getChildFile ("panel-firmware-incomplete.png");
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, stream));
    }
    // Dark red text on every line the advice wraps onto, none of it cut off
    // at the panel's bottom.
    const auto textRows = [&] {
        std::vector<int> rows;
        for (int y = advice.getY(); y < panel->getHeight(); ++y)
            for (int x = advice.getX(); x < advice.getRight(); ++x)
                if (const auto pixel = shot.getPixelAt (x, y); pixel.getRed() > pixel.getGreen() + 60)
                {
                    rows.push_back (y);
                    break;
                }
        return rows;
    }();
    ASSERT_FALSE (textRows.empty());
    EXPECT_LT (textRows.back(), advice.getBottom());
    EXPECT_GE (textRows.back() - textRows.front(), 24); // at least three lines of 12 px
}

TEST_F (ThreadedPanelUpdate, IllegalDeviceGetsNothingButTheIdentityRequest)
{
    DeviceSimulatorConfig config;
    config.identityEntry = -1;
    buildPanel (config);
    runUpdate();

    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { errorBox ("Illegal device connected.") });
    EXPECT_EQ (commandKinds(), std::vector<K> { K::identityRequest });
    EXPECT_EQ (findAdviceLabel (*panel).getText(), ""); // the unit was left as it was
    EXPECT_EQ (findCounterLabel (*panel).getText(), "0/" + juce::String (totalBytes));
    expectOnlyExitEnabled();
}

// Closing the window while the update waits for the device, with the
// product's own time limits: the panel's destruction ends the thread well
// within the 2000 ms it allows, with no box and no further command.
struct CloseCase
{
    const char* name;
    CommandMatch silentFor;
};

class ThreadedPanelClose : public ThreadedPanelUpdate,
                           public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P (ThreadedPanelClose, EndsTheUpdateQuietlyWithinTheWindowsWait)
{
    DeviceSimulatorConfig config;
    config.silentFor = GetParam().silentFor;
    buildPanel (config, {});
    click (findButton (*panel, "Execute"));
    // The update waits once the device has the command it leaves unanswered;
    // erases before it (another region's) are answered and the update goes on.
    ASSERT_TRUE (pumpUntil ([this] {
        const auto commands = simulator->getDevice().getCommands();
        return ! commands.empty() && GetParam().silentFor.matches (commands.back());
    }));
    const auto sentBeforeClose = commandKinds().size();

    const auto closedAt = juce::Time::getMillisecondCounterHiRes();
    panel.reset();
    const auto closeTookMs = juce::Time::getMillisecondCounterHiRes() - closedAt;

    EXPECT_LT (closeTookMs, 1000.0);
    EXPECT_TRUE (boxes.getBoxes().empty());
    EXPECT_EQ (commandKinds().size(), sentBeforeClose);
}

const CloseCase closeCases[] = {
    { "Identity", CommandMatch::commandsOf (K::identityRequest) },
    { "UpdateMode", CommandMatch::commandsOf (K::enterUpdateMode) },
    { "Erase", CommandMatch::eraseOf (0x23000) },
    { "Packet", CommandMatch::packet (0) },
    { "Finish", CommandMatch::commandsOf (K::finish) },
};

INSTANTIATE_TEST_SUITE_P (ThreadedWaits, ThreadedPanelClose, ::testing::ValuesIn (closeCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

// Each "Execute" leaves one record in the history and the transcript of
// every message it sent and received; a history that cannot be written
// changes nothing the user sees.
TEST_F (ThreadedPanelUpdate, EachUpdateLeavesOneHistoryRecordAndItsTranscript)
{
    const struct
    {
        const char* name;
        int refusedPacket; // 0: none
        bool historyBlocked; // a file stands where the history's folder goes
        const char* message;
        int exitStatus;
    } cases[] = {
        { "a whole update", 0, false, "Firmware update completed!", 0 },
        { "a refused packet", 26, false, "Transfer error occurred.", 1 },
        { "a whole update, no history possible", 0, true, "Firmware update completed!", 0 },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        panel.reset(); // before the simulator it talked to
        historyFolder.deleteRecursively();
        if (testCase.historyBlocked)
        {
            ASSERT_TRUE (historyFolder.replaceWithText ("not a folder"));
        }
        DeviceSimulatorConfig config;
        if (testCase.refusedPacket > 0)
        {
            config.injectedStatusFor = CommandMatch::packet (testCase.refusedPacket);
            config.injectedStatus = 255;
        }
        buildPanel (config);
        runUpdate();

        const auto expectedBox = testCase.exitStatus == 0 ? ShownBox { "info", "", testCase.message, { "OK" } }
                                                          : errorBox (testCase.message);
        EXPECT_EQ (boxes.takeBoxes(), std::vector<ShownBox> { expectedBox });
        if (testCase.historyBlocked)
        {
            EXPECT_EQ (historyFolder.loadFileAsString(), "not a folder");
            continue;
        }

        const UpdateHistory history (historyFolder);
        const auto tail = history.readTail();
        ASSERT_EQ (tail.records.size(), 1u) << history.getFile().loadFileAsString();
        EXPECT_EQ (tail.skippedLines, 0);
        const auto& record = tail.records.front();
        EXPECT_EQ (record.program, "mivo-updater");
        EXPECT_EQ (record.unit.label, SimulatorPorts::portName);
        EXPECT_EQ (record.unit.inputPort, SimulatorPorts::portName);
        EXPECT_EQ (record.unit.outputPort, SimulatorPorts::portName);
        EXPECT_EQ (record.identity, "4B 37 01 00");
        EXPECT_EQ (record.deviceTableEntry, 0);
        EXPECT_EQ (record.outcome, testCase.message);
        EXPECT_EQ (record.exitStatus, testCase.exitStatus);
        EXPECT_GT (record.durationMs, 0.0);
        juce::StringArray digests;
        for (const auto& image : FirmwareImages::all())
            digests.add (image.expectedDigest);
        EXPECT_EQ (record.imageDigests, digests);

        // Every command the device took is in the transcript as sent, with a reply for each.
        const auto transcript = juce::StringArray::fromLines (
            history.getTranscriptFolder().getChildFile (record.transcript).loadFileAsString().trimEnd());
        int sent = 0, received = 0;
        for (const auto& line : transcript)
        {
            sent += line.contains ("\tsent\t" + SimulatorPorts::portName + "\t") ? 1 : 0;
            received += line.contains ("\treceived\t" + SimulatorPorts::portName + "\t") ? 1 : 0;
        }
        EXPECT_EQ (sent, (int) simulator->getDevice().getCommands().size());
        EXPECT_EQ (received, sent);
    }
}

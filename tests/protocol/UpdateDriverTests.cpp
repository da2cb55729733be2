// The steps every front end runs an update through, against the simulated
// unit on the simulated clock: what is recorded, what is shown, and in which
// order, on every way an update can end.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"
#include "UpdateDriver.h"

#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

namespace
{
using Log = std::vector<std::string>;

// The record keeper's and the front end's calls, in one log, in their order.
class RecordingFrontEnd : public UpdateFrontEnd, public UpdateRecordKeeper
{
public:
    void begin (const UnitConnection& unit, const FirmwareImageSet&) override
    {
        add ("begin " + unit.label);
    }
    void finish (Outcome outcome, const IdentityReply&, bool firmwareIncomplete) override
    {
        add ("record " + outcomeText (outcome) + (firmwareIncomplete ? " (incomplete)" : ""));
    }

    void showBox (const UpdateBox& box) override
    {
        add ((box.isFailure ? "warning " : "info ") + box.title + ": " + box.text);
    }
    void showImageFailure (const UpdateBox& box) override { add ("image " + box.title + ": " + box.text); }
    void showProgress (int writtenBytes, int totalBytes) override { progress.emplace_back (writtenBytes, totalBytes); }
    void showEnding (const UpdateEnding& ending) override
    {
        add ("ending " + outcomeText (ending.outcome) + (ending.failed ? " (failed)" : "")
             + (ending.advice.isNotEmpty() ? ", advice" : "") + (ending.failedOnCodePacket ? ", on a code packet" : ""));
        endings.push_back (ending);
    }

    Log log;
    std::vector<UpdateEnding> endings;
    std::vector<std::pair<int, int>> progress;

private:
    void add (const juce::String& line) { log.push_back (line.toStdString()); }
};

const UnitConnection unit { "unit", "in", "out", {} };

// A driver on the simulated unit's ports, with small images and the front
// end recording; `records` false for a driver that keeps none (the page).
struct DriverRun
{
    explicit DriverRun (DeviceSimulatorConfig config = {}, bool keepRecords = true)
        : ports (std::move (config), &clock),
          images (smallImages()),
          imageSet (images.inLoadOrder()),
          driver (shown, [this] { return stopWhen && stopWhen(); },
                  { keepRecords ? &shown : nullptr, nullptr, false, fastLimits, &clock })
    {
        driver.setImages (imageSet);
    }

    std::optional<Outcome> open()
    {
        return driver.open (unit, ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier);
    }

    SimulatedClock clock;
    SimulatorPorts ports;
    Images images;
    const FirmwareImageSet imageSet;
    RecordingFrontEnd shown;
    std::function<bool()> stopWhen;
    UpdateDriver driver;
};

const std::string errorBox = "warning ERROR: ";
const std::string advice = ", advice";
} // namespace

// The record comes before the box (the box's time is not the update's), the
// ending and its advice after it; the advice only when an erase had gone
// out, and the page's code-packet flag only for a failure on a code packet.
TEST (UpdateDriver, RecordsEachEndingOnceBeforeItsBoxAndShowsTheEndingAfterIt)
{
    const struct
    {
        const char* name;
        DeviceSimulatorConfig unit;
        Log expected;
    } cases[] = {
        { "a whole update", {},
          { "begin unit", "record Firmware update completed!", "info : Firmware update completed!",
            "ending Firmware update completed!" } },
        { "no identity reply", silentFor (CommandMatch::commandsOf (CommandKind::identityRequest)),
          { "begin unit", "record Time out error(1)", errorBox + "Time out error(1)",
            "ending Time out error(1) (failed)" } },
        { "a foreign unit", foreignDevice(),
          { "begin unit", "record Illegal device connected.", errorBox + "Illegal device connected.",
            "ending Illegal device connected. (failed)" } },
        { "the first erase refused", injected (CommandMatch::commandsOf (CommandKind::erase), 255),
          { "begin unit", "record Transfer error occurred. (incomplete)", errorBox + "Transfer error occurred.",
            "ending Transfer error occurred. (failed)" + advice } },
        { "a code packet refused", injected (CommandMatch::packet (2), 255),
          { "begin unit", "record Transfer error occurred. (incomplete)", errorBox + "Transfer error occurred.",
            "ending Transfer error occurred. (failed)" + advice + ", on a code packet" } },
        { "a code packet unanswered", silentFor (CommandMatch::packet (2)),
          { "begin unit", "record Time out error(4) (incomplete)", errorBox + "Time out error(4)",
            "ending Time out error(4) (failed)" + advice + ", on a code packet" } },
        { "no answer to the finish", silentFor (CommandMatch::commandsOf (CommandKind::finish)),
          { "begin unit", "record Time out error(5) (incomplete)", errorBox + "Time out error(5)",
            "ending Time out error(5) (failed)" + advice } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        DriverRun run (testCase.unit);
        ASSERT_EQ (run.open(), std::nullopt);
        const auto ending = run.driver.run();
        EXPECT_EQ (run.shown.log, testCase.expected);
        ASSERT_EQ (run.shown.endings.size(), 1u);
        EXPECT_EQ (run.shown.endings.front().outcome, ending);
        EXPECT_EQ (run.shown.endings.front().advice.isNotEmpty(), run.shown.endings.front().firmwareIncomplete);
    }
}

// A stopped update has no box (the window is closing): it is recorded, once,
// when it ends, and the advice still follows when it left the unit half-written.
TEST (UpdateDriver, AStopWithNoBoxIsRecordedWhenTheUpdateEnds)
{
    for (const bool afterAnErase : { false, true })
    {
        SCOPED_TRACE (afterAnErase ? "mid-write" : "before any erase");
        DriverRun run;
        run.stopWhen = [&run, afterAnErase] {
            const auto sent = run.ports.getDevice().getCommands();
            return ! sent.empty() && sent.back().kind == (afterAnErase ? CommandKind::codePacket : CommandKind::enterUpdateMode);
        };
        ASSERT_EQ (run.open(), std::nullopt);
        EXPECT_EQ (run.driver.run(), Outcome::cancelled);
        const auto incomplete = afterAnErase ? std::string (" (incomplete)") : std::string();
        EXPECT_EQ (run.shown.log, (Log { "begin unit", "record Update cancelled." + incomplete,
                                         "ending Update cancelled. (failed)" + (afterAnErase ? advice : "") }));
    }
}

// A port that would not open is recorded too, before its box, and ends the
// update there; a program's ports that could not be made end the same way.
TEST (UpdateDriver, APortThatWouldNotOpenIsRecordedBeforeItsBox)
{
    const struct
    {
        const char* name;
        bool inputOpens;
        Outcome failure;
    } cases[] = {
        { "the input", false, Outcome::inputPortFailed },
        { "the output", true, Outcome::outputPortFailed },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        DriverRun run;
        run.ports.setInputOpens (testCase.inputOpens);
        run.ports.setOutputOpens (false);
        EXPECT_EQ (run.open(), testCase.failure);
        const auto text = outcomeText (testCase.failure).toStdString();
        EXPECT_EQ (run.shown.log, (Log { "begin unit", "record " + text, errorBox + text, "ending " + text + " (failed)" }));
        EXPECT_TRUE (run.ports.getDevice().getCommands().empty());
    }

    DriverRun program;
    program.driver.failToOpen (unit, Outcome::deviceProgramFailed);
    EXPECT_EQ (program.shown.log, (Log { "begin unit", "record Can't start device program.",
                                         errorBox + "Can't start device program.",
                                         "ending Can't start device program. (failed)" }));
}

namespace
{
// The simulated unit's ports, its output refused while another holder has
// it, as the system's ports refuse one and say who holds it.
class HeldPorts : public MidiPortSystem
{
public:
    explicit HeldPorts (SimulatorPorts& free) : ports (free) {}

    juce::Array<MidiPortInfo> getInputPorts() override { return ports.getInputPorts(); }
    juce::Array<MidiPortInfo> getOutputPorts() override { return ports.getOutputPorts(); }
    PortOpening<MidiInputPort> openInput (const juce::String& identifier, MidiReceiver& receiver) override
    {
        return ports.openInput (identifier, receiver);
    }
    PortOpening<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (heldBy.isNotEmpty())
            return PortOpening<MidiOutputPort>::refused (heldBy);
        return ports.openOutput (identifier);
    }

    juce::String heldBy;

private:
    SimulatorPorts& ports;
};
} // namespace

// Who holds a refused port comes after the system's own text, in the box and
// in the ending, never in its place and never in the record; once the holder
// has gone the same driver opens the port, and the old words stay behind.
TEST (UpdateDriver, APortsHolderIsNamedAfterTheSystemsText)
{
    DriverRun run;
    HeldPorts held (run.ports);
    held.heldBy = "the port is held by amidi (process 221): close that program, then try again";
    const auto openHeld = [&] {
        return run.driver.open (unit, held, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier);
    };

    EXPECT_EQ (openHeld(), Outcome::outputPortFailed);
    EXPECT_EQ (run.shown.log,
               (Log { "begin unit", "record Can't open MIDI Out device.",
                      errorBox + "Can't open MIDI Out device.\n\nThe port is held by amidi (process 221): "
                                 "close that program, then try again.",
                      "ending Can't open MIDI Out device. (failed)" }));
    ASSERT_EQ (run.shown.endings.size(), 1u);
    EXPECT_EQ (run.shown.endings[0].portRefusal, held.heldBy);
    EXPECT_EQ (run.driver.getSession().whyPortRefused(), held.heldBy);

    held.heldBy = {};
    EXPECT_EQ (openHeld(), std::nullopt);
    EXPECT_EQ (run.driver.getSession().whyPortRefused(), "");
    EXPECT_EQ (run.driver.run(), Outcome::completed);
    ASSERT_EQ (run.shown.endings.size(), 2u);
    EXPECT_EQ (run.shown.endings[1].portRefusal, "");
}

// The page keeps no record, and a cable check is never recorded; the
// progress reaches the front end as each packet is acknowledged.
TEST (UpdateDriver, KeepsNoRecordWithoutAKeeperOrForACableCheck)
{
    DriverRun page ({}, false);
    ASSERT_EQ (page.open(), std::nullopt);
    EXPECT_EQ (page.driver.run(), Outcome::completed);
    EXPECT_EQ (page.shown.log, (Log { "info : Firmware update completed!", "ending Firmware update completed!" }));
    ASSERT_FALSE (page.shown.progress.empty());
    EXPECT_EQ (page.shown.progress.back(), std::make_pair (page.images.total(), page.images.total()));

    SimulatedClock clock;
    SimulatorPorts ports ({}, &clock);
    RecordingFrontEnd shown;
    UpdateDriver check (shown, [] { return false; }, { &shown, nullptr, true, fastLimits, &clock });
    ASSERT_EQ (check.open (unit, ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier), std::nullopt);
    EXPECT_EQ (check.run(), Outcome::supportedDevice);
    EXPECT_EQ (shown.log, (Log { "ending " }));
    EXPECT_EQ (ports.getDevice().getCommands().size(), 1u);
}

// Each image that failed is shown in load order, titled as every failure's
// box; "Execute" then refuses before anything is recorded or opened.
TEST (UpdateDriver, ShowsEachFailedImageAndRefusesToStartWithThem)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-driver-images"), {}, false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Main.BIN").replaceWithText ("not an image"));

    RecordingFrontEnd shown;
    const auto images = UpdateDriver::loadImages (ResourceBundle (folder), shown);
    folder.deleteRecursively();
    EXPECT_EQ (shown.log, (Log { "image ERROR: Invalid Main file.", "image ERROR: MainInfo file doesn't exist.",
                                 "image ERROR: Preset file doesn't exist." }));

    SimulatedClock clock;
    SimulatorPorts ports ({}, &clock);
    UpdateDriver driver (shown, [] { return false; }, { &shown, nullptr, false, fastLimits, &clock });
    driver.setImages (*images);
    shown.log.clear();
    EXPECT_EQ (driver.open (unit, ports, SimulatorPorts::portIdentifier, SimulatorPorts::portIdentifier),
               Outcome::imagesNotLoaded);
    EXPECT_EQ (shown.log, (Log { errorBox + "Failed to load binary file." }));
}

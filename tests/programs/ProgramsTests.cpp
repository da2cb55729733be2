// The two programs run as child processes, as a script would run them.

#include "ProgramRun.h"
#include "StrictJson.h"

#include "platform/FileSystem.h"
#include "platform/testing/ProcessControl.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#if JUCE_LINUX
 #include "platform/AlsaMidi.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace
{
// The build's own programs, or those of an installed copy when
// MIVO_TEST_INSTALL_ROOT names its prefix (the package test sets it).
const char* const installRoot = std::getenv ("MIVO_TEST_INSTALL_ROOT");

std::string installedOrBuilt (const std::string& installedPath, const std::string& builtPath)
{
    return installRoot != nullptr ? std::string (installRoot) + "/" + installedPath : builtPath;
}

const std::string cli = installedOrBuilt ("bin/mivo-updater-cli", MIVO_UPDATER_CLI);
const std::string sim = installedOrBuilt ("bin/mivo-device-sim", MIVO_DEVICE_SIM);
const juce::File shippedImages (installedOrBuilt ("share/mivo-updater", MIVO_SHIPPED_IMAGES));
// A misbehaving device program that works alike on every system: it goes away
// in the middle of a message, closes its output, or leaves a child behind.
const std::string testChild = MIVO_TEST_CHILD;
// What the updater says after a port that would not open: what to do about a
// port another program holds.
const char* const portBusyAdvice = "ERROR: Can't open MIDI In device.\nmivo-updater-cli: the port may be in use: "
                                   "close any other MIDI program that holds it (a DAW or another MIDI tool), then "
                                   "rescan with --list and try again.\n";

// What the updater says after a failure that left the unit without complete firmware.
const std::string incompleteFirmwareAdvice = "The unit's firmware is now incomplete: keep the unit connected and "
                                             "powered and run the update again (if it no longer starts normally, "
                                             "start it in its firmware update mode first).";

std::string manualPage (const std::string& program)
{
    return installedOrBuilt ("share/man/man1/" + program + ".1.gz", MIVO_MAN_DIR "/" + program + ".1");
}

using Lines = std::vector<std::string>;

std::vector<std::string> updaterWithSimulator (std::vector<std::string> simOptions)
{
    std::vector<std::string> arguments { cli, "--device-cmd", sim, "--stdio" };
    arguments.insert (arguments.end(), simOptions.begin(), simOptions.end());
    return arguments;
}

// A directory of its own for each test, removed afterwards.
class ScratchDirectory
{
public:
    ScratchDirectory()
        : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-tools-test"), ""))
    {
        directory.createDirectory();
    }

    ~ScratchDirectory() { directory.deleteRecursively(); }

    juce::File file (const char* name) const { return directory.getChildFile (name); }
    std::string path() const { return directory.getFullPathName().toStdString(); }

private:
    juce::File directory;
};

// Cases that rest on POSIX: device programs started through sh, FIFOs, links
// to device files, file modes, and the system's words for an errno.
#if JUCE_WINDOWS
constexpr bool posixCasesRun = false;
#else
constexpr bool posixCasesRun = true;
#endif

// What a program printed on stderr itself. Under Wine, Wine's own sound
// driver adds alsa-lib's lines ("ALSA lib ...") to every program's.
std::string ownDiagnostics (const ProgramResult& result)
{
    std::string text;
    for (const auto& line : result.diagnosticLines())
    {
       #if JUCE_WINDOWS
        if (line.rfind ("ALSA lib ", 0) == 0)
            continue;
       #endif
        text += line + "\n";
    }
    return text;
}

#if ! JUCE_LINUX
// Where the ports or virtual ports are missing, another system's programs
// speak of their own MIDI service, never of Linux's.
void expectNoWordsOfLinuxMidi (const std::string& said)
{
    for (const char* linuxWords : { "ALSA", "/dev/snd", "snd-seq", "kernel module" })
        EXPECT_EQ (said.find (linuxWords), std::string::npos) << linuxWords << " in:\n" << said;
}
#endif

juce::MemoryBlock shippedImage (const char* fileName)
{
    juce::MemoryBlock block;
    shippedImages.getChildFile (fileName).loadFileAsData (block);
    return block;
}

// The simulator's --rom-out dump holds each shipped image at its address.
void expectRomHoldsTheShippedImages (const juce::File& rom)
{
    juce::MemoryBlock romBytes;
    ASSERT_TRUE (rom.loadFileAsData (romBytes)) << rom.getFullPathName();
    ASSERT_EQ (romBytes.getSize(), (size_t) 0xE0000);

    const struct
    {
        const char* file;
        size_t address;
    } placements[] = { { "MAIN_INFO.BIN", 0xDF000 }, { "Preset.BIN", 0x23000 }, { "Main.BIN", 0x40000 } };

    for (auto& placement : placements)
    {
        SCOPED_TRACE (placement.file);
        const auto image = shippedImage (placement.file);
        ASSERT_GT (image.getSize(), (size_t) 0);
        EXPECT_EQ (std::memcmp (romBytes.begin() + placement.address, image.getData(), image.getSize()), 0);
    }
}
} // namespace

// A unit as it leaves the factory, and one whose owner set its SysEx device
// ID to the highest there is: its replies carry that ID, and are answers all
// the same.
TEST (UpdaterCli, UpdatesTheSimulatedDeviceAndItsRomHoldsTheImagesAtTheirAddresses)
{
    const struct
    {
        const char* unit;
        std::vector<std::string> simOptions;
    } units[] = {
        { "as it leaves the factory", {} },
        { "with its device ID set to 7F", { "--device-id", "0x7F" } },
    };

    for (const auto& unit : units)
    {
        SCOPED_TRACE (unit.unit);
        ScratchDirectory scratch;
        const auto rom = scratch.file ("rom.bin");
        auto simOptions = unit.simOptions;
        simOptions.insert (simOptions.end(), { "--rom-out", rom.getFullPathName().toStdString() });

        const auto result = runProgram (updaterWithSimulator (simOptions));

        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.out, "Firmware update completed!\n");
        // stderr is no terminal here: nothing between the start and the outcome.
        EXPECT_EQ (result.diagnosticLines(), Lines {});
        expectRomHoldsTheShippedImages (rom);
    }
}

TEST (UpdaterCli, ExitCodesAndMessages)
{
    ScratchDirectory scratch;

    // Main differs from the shipped image in one bit, MainInfo is missing,
    // Preset is intact: two lines, in the window's load order.
    auto damagedMain = shippedImage ("Main.BIN");
    static_cast<char*> (damagedMain.getData())[1000] ^= 0x01;
    scratch.file ("Main.BIN").replaceWithData (damagedMain.getData(), damagedMain.getSize());
    shippedImages.getChildFile ("Preset.BIN").copyFileTo (scratch.file ("Preset.BIN"));
    ScratchDirectory empty;

    // Nobody writes to the FIFO: an updater that opened it to read would wait
    // for ever. Windows has neither FIFOs nor device files: directories only.
    ScratchDirectory unusable;
    ASSERT_TRUE (unusable.file ("MAIN_INFO.BIN").createDirectory().wasOk());
    if (posixCasesRun)
    {
        ASSERT_TRUE (platform::testing::makeFifo (unusable.file ("Main.BIN").getFullPathName().toStdString()));
        ASSERT_TRUE (juce::File::createSymbolicLink (unusable.file ("Preset.BIN"), "/dev/zero", false));
    }
    else
    {
        ASSERT_TRUE (unusable.file ("Main.BIN").createDirectory().wasOk());
        ASSERT_TRUE (unusable.file ("Preset.BIN").createDirectory().wasOk());
    }

    // No execute permission, which stops root too.
    const auto notAProgram = scratch.file ("not-a-program");
    ASSERT_TRUE (notAProgram.replaceWithText ("#!/bin/sh\n"));
    namespace fs = std::filesystem;
    fs::permissions (notAProgram.getFullPathName().toStdString(),
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        Lines errorLines;
        const char* stderrContains;
        bool posixOnly = false;
    } cases[] = {
        { "no arguments", { cli }, 2, {}, "Usage:" },
        { "unknown option", { cli, "--bogus" }, 2, {}, "unknown argument \"--bogus\"" },
        { "an argument with control characters stays on the message's line", { cli, "--bo\ngus\x1b[2J" }, 2, {},
          "mivo-updater-cli: unknown argument \"--bo\\ngus\\x1B[2J\"\n" },
        { "--in without --out", { cli, "--in", "0" }, 2, {}, "--in and --out go together" },
        { "--device-cmd without a program", { cli, "--device-cmd" }, 2, {}, "Usage:" },
        { "more --in than --out", { cli, "--in", "0", "--in", "1", "--out", "0" }, 2, {},
          "--in and --out go together: 2 --in and 1 --out\n\nUsage:" },
        { "one port for two units, before anything is opened",
          { cli, "--in", "0", "--out", "0", "--in", "1", "--out", "0", "--device-cmd", "/nonexistent/program" }, 2, {},
          "mivo-updater-cli: the MIDI output port \"0\" is named for more than one unit\n\nUsage:" },
        { "two things at once", { cli, "--list", "--device-cmd", sim }, 2, {}, "Usage:" },
        { "--verbose with --list", { cli, "--verbose", "--list" }, 2, {}, "Usage:" },
        { "--identify alone", { cli, "--identify" }, 2, {}, "--identify needs --in and --out or --device-cmd" },
        { "--log with --list", { cli, "--log", "x.log", "--list" }, 2, {}, "--log and --json only go with an update or --identify" },
        { "--json with --list", { cli, "--json", "--list" }, 2, {}, "--log and --json only go with an update or --identify" },
        { "a log file that cannot be opened, before the program is started",
          { cli, "--log", scratch.path(), "--device-cmd", "/nonexistent/program" }, 2, {},
          "mivo-updater-cli: can't open the log file " },
        { "--identify with --list", { cli, "--identify", "--list" }, 2, {}, "--identify needs" },
        { "--identify with images", { cli, "--identify", "--resources", scratch.path(), "--device-cmd", sim }, 2, {},
          "--resources does not go with --identify" },
        { "images that fail, before the program is started",
          { cli, "--resources", scratch.path(), "--device-cmd", "/nonexistent/program" },
          3,
          { "ERROR: Invalid Main file.", "ERROR: MainInfo file doesn't exist." },
          "" },
        { "no images at all",
          { cli, "--resources", empty.path(), "--device-cmd", sim, "--stdio" },
          3,
          { "ERROR: Main file doesn't exist.", "ERROR: MainInfo file doesn't exist.",
            "ERROR: Preset file doesn't exist." },
          "" },
        { "images that are no regular files: a FIFO, a directory, a device node",
          { cli, "--resources", unusable.path(), "--device-cmd", sim, "--stdio" },
          3,
          { "ERROR: Failed to load Main file.", "ERROR: Failed to load MainInfo file.",
            "ERROR: Failed to load Preset file." },
          "" },
        { "a program that does not exist", { cli, "--device-cmd", "/nonexistent/program" }, 4,
          { "ERROR: Can't start device program." },
          "ERROR: Can't start device program.\nmivo-updater-cli: /nonexistent/program: No such file or directory\n", true },
        { "a program that cannot be executed", { cli, "--device-cmd", notAProgram.getFullPathName().toStdString() }, 4,
          { "ERROR: Can't start device program." }, ": Permission denied\n", true },
        { "a directory as the program", { cli, "--device-cmd", "/tmp" }, 4, { "ERROR: Can't start device program." },
          "\nmivo-updater-cli: /tmp: Is a directory\n", true },
        { "an input port that does not exist", { cli, "--in", "No Such Port", "--out", "No Such Port" }, 4,
          { "ERROR: Can't open MIDI In device." }, portBusyAdvice },
        { "a port index past the list", { cli, "--in", "7", "--out", "7" }, 4,
          { "ERROR: Can't open MIDI In device." }, portBusyAdvice },
        { "a foreign identity", updaterWithSimulator ({ "--foreign-identity" }), 1,
          { "ERROR: Illegal device connected." }, "" },
        { "the second device of the table", updaterWithSimulator ({ "--identity", "1" }), 0, {}, "" },
        { "both programs found through PATH, started from another directory",
          { "sh", "-c", "cd / && PATH=\"$0:$PATH\" exec mivo-updater-cli --device-cmd mivo-device-sim --stdio",
            juce::File (cli).getParentDirectory().getFullPathName().toStdString() },
          0, {}, "", true },
        { "enter update mode refused with 11", updaterWithSimulator ({ "--status", "11", "--on", "update-mode" }), 1,
          { "ERROR: Please use the firmware update mode." }, "" },
        { "an erase refused", updaterWithSimulator ({ "--status", "1", "--on", "erase@0xDF000" }), 1,
          { "ERROR: Transfer error occurred." }, "" },
        { "a packet refused with 255, which the wire turns into 247",
          updaterWithSimulator ({ "--status", "255", "--on", "packet@3" }), 1,
          { "ERROR: Transfer error occurred." }, "the updater reads a status of 247" },
        { "finish refused with 11", updaterWithSimulator ({ "--status", "11", "--on", "finish" }), 1,
          { "ERROR: Transfer error occurred." }, "" },
        { "simulator: an ignored packet that is no number", { sim, "--stdio", "--ignore-packet", "-1" }, 2, {},
          "--ignore-packet takes a packet number" },
        { "simulator: --status without --on", { sim, "--stdio", "--status", "5" }, 2, {},
          "--status and --on go together" },
        { "simulator: unknown command", { sim, "--stdio", "--silent", "re\nboot" }, 2, {},
          "mivo-device-sim: --silent: unknown command \"re\\nboot\"\n" },
        { "simulator: no transport", { sim, "--log" }, 2, {}, "give --stdio, --virtual or --raw" },
        { "simulator: a number that is none", { sim, "--stdio", "--reply-delay", "soon" }, 2, {}, "takes a number" },
    };

    for (auto& testCase : cases)
    {
        if (testCase.posixOnly && ! posixCasesRun)
            continue;
        SCOPED_TRACE (testCase.name);
        const auto result = runProgram (testCase.arguments);
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;
        EXPECT_EQ (result.errorLines(), testCase.errorLines);
        EXPECT_NE (result.err.find (testCase.stderrContains), std::string::npos) << result.err;
        const bool succeeded = testCase.exitCode == 0;
        EXPECT_EQ (result.out, succeeded ? "Firmware update completed!\n" : "");
    }
}

TEST (UpdaterCli, ADeviceProgramThatGoesAwayEndsTheUpdateAtOnce)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        { "the simulator exits when the fifth code packet arrives", updaterWithSimulator ({ "--exit-after-packets", "5" }) },
        { "a program exits halfway through the identity request", { cli, "--device-cmd", testChild, "read-bytes", "3" } },
        { "a program closes its output and keeps reading", { cli, "--device-cmd", testChild, "close-output" } },
    };

    for (auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto result = runProgram (testCase.arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.errorLines(), Lines { "ERROR: Device disconnected." });
        // Not a timing test: far below the 30 s and 7 s time-outs it must not wait for.
        EXPECT_LT (result.seconds, 5.0);
    }
}

TEST (UpdaterCli, AUnitThatRestartsRightAfterAnsweringFinishHasBeenUpdated)
{
    // The device acknowledges the finish command and vanishes at once. Its
    // end of stream can reach the updater before the engine has looked at the
    // reply; that must not turn the completed update into a disconnection.
    // The race is lost most of the time when it is not handled: a few runs show it.
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE (run);
        const auto result = runProgram (updaterWithSimulator ({ "--exit-after-finish" }));
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.out, "Firmware update completed!\n");
    }
}

// SIGHUP is what a closing terminal sends. With several units every one
// stops, and none sends anything more.
TEST (UpdaterCli, ASignalStopsTheUpdateAndNothingMoreIsSent)
{
    using platform::testing::Signal;
    // Slow replies keep the update running; the signal comes once packets flow.
    const std::vector<std::string> slowSimulator { "--device-cmd", sim, "--stdio", "--reply-delay", "20", "--log" };
    const auto updater = [&] (int units) {
        std::vector<std::string> arguments { cli, "--verbose" };
        for (int unit = 0; unit < units; ++unit)
            arguments.insert (arguments.end(), slowSimulator.begin(), slowSimulator.end());
        return arguments;
    };
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        Lines cancelled;        // the lines on stderr that say so
        const char* out;        // the closing lines
        const char* sentPrefix; // starts each line of the updater's --verbose
    } cases[] = {
        { "one unit", updater (1), { "ERROR: Update cancelled." }, "", "" },
        { "three units", updater (3),
          { "mivo-device-sim#1: ERROR: Update cancelled.", "mivo-device-sim#2: ERROR: Update cancelled.",
            "mivo-device-sim#3: ERROR: Update cancelled." },
          "mivo-device-sim#1: Update cancelled.\nmivo-device-sim#2: Update cancelled.\n"
          "mivo-device-sim#3: Update cancelled.\n",
          "mivo-device-sim#" },
    };

    for (const auto& testCase : cases)
        for (auto signal : { Signal::interrupt, Signal::terminate, Signal::hangUp })
        {
            SCOPED_TRACE (testCase.name);
            SCOPED_TRACE (platform::testing::nameOf (signal));
            const auto result = runProgram (testCase.arguments, { signal, "code packet 0x023000" });

            EXPECT_EQ (result.exitCode, 130);
            Lines cancelled;
            for (auto& line : result.diagnosticLines())
                if (line.find ("Update cancelled.") != std::string::npos)
                    cancelled.push_back (line);
            std::sort (cancelled.begin(), cancelled.end());
            EXPECT_EQ (cancelled, testCase.cancelled) << result.err;
            EXPECT_EQ (result.out, testCase.out);

            // Every packet the simulators received is one the updater's
            // transcript shows as sent, the stopped ones included: none went
            // out after the stop.
            const auto sentPacket = [&] (const std::string& line) {
                if (line.rfind (testCase.sentPrefix, 0) != 0)
                    return false;
                const auto text = *testCase.sentPrefix == 0 ? line : line.substr (line.find (": ") + 2);
                return text.rfind ("code packet", 0) == 0;
            };
            int sent = 0, received = 0;
            for (auto& line : result.diagnosticLines())
            {
                sent += sentPacket (line) ? 1 : 0;
                received += line.rfind ("mivo-device-sim: code packet", 0) == 0 ? 1 : 0;
            }
            EXPECT_GT (received, 0);
            EXPECT_EQ (sent, received) << result.err;
        }
}

// The cable check: one message to the device, and what answered it.
TEST (UpdaterCli, IdentifySendsOnlyTheIdentityRequestAndPrintsWhatAnswered)
{
    const auto identify = [] (std::vector<std::string> simOptions) {
        std::vector<std::string> arguments { cli, "--identify", "--device-cmd", sim, "--stdio", "--log" };
        arguments.insert (arguments.end(), simOptions.begin(), simOptions.end());
        return arguments;
    };
    const Lines identityRequestReceived { "mivo-device-sim: identity request: identity reply" };

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        Lines errorLines;
        Lines simulatorLog;
    } cases[] = {
        { "the first device of the table", identify ({}), 0,
          "Identity: 4B 37 01 00 (device table entry 0)\nSoftware revision: 01 01 00 00\n", {},
          identityRequestReceived },
        { "the second device of the table", identify ({ "--identity", "1" }), 0,
          "Identity: 4B 37 02 00 (device table entry 1)\nSoftware revision: 01 01 00 00\n", {},
          identityRequestReceived },
        { "a foreign identity", identify ({ "--foreign-identity" }), 1,
          "Identity: 4B 37 7F 00 (matches no device table entry)\nSoftware revision: 01 01 00 00\n",
          { "ERROR: Illegal device connected." }, identityRequestReceived },
        { "a program that exits halfway through the identity request",
          { cli, "--identify", "--device-cmd", testChild, "read-bytes", "3" }, 1, "",
          { "ERROR: Device disconnected." }, {} },
    };

    for (auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto result = runProgram (testCase.arguments);
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;
        EXPECT_EQ (result.out, testCase.out);
        EXPECT_EQ (result.errorLines(), testCase.errorLines);

        Lines simulatorLog;
        for (auto& line : result.diagnosticLines())
            if (line.rfind ("mivo-device-sim:", 0) == 0)
                simulatorLog.push_back (line);
        EXPECT_EQ (simulatorLog, testCase.simulatorLog);
    }
}

// With no MIDI ports, --list says what to do, in the system's own words: on
// Linux ALSA's sequencer, and its device file when that is missing; on
// Windows its MIDI devices and their drivers, with nothing of Linux's (this
// case runs under Wine, which finds no ports where the host has no sequencer).
TEST (UpdaterCli, ListSaysWhatToDoInTheSystemsWordsWhenThereAreNoPorts)
{
    const auto result = runProgram ({ cli, "--list" });
    EXPECT_EQ (result.exitCode, 0);
    if (result.out != "MIDI input ports:\n  (none)\nMIDI output ports:\n  (none)\n")
        GTEST_SKIP() << "this machine has MIDI ports:\n" << result.out;

    const auto said = ownDiagnostics (result);
    EXPECT_EQ (said.rfind ("No MIDI ports found: connect the unit and run mivo-updater-cli --list again.\n", 0), 0u)
        << said;
   #if JUCE_WINDOWS
    EXPECT_NE (said.find ("The ports are Windows' MIDI devices (WinMM)"), std::string::npos) << said;
    EXPECT_NE (said.find ("Device Manager"), std::string::npos) << said;
    expectNoWordsOfLinuxMidi (said);
   #elif JUCE_MAC
    EXPECT_NE (said.find ("The ports come through CoreMIDI"), std::string::npos) << said;
    expectNoWordsOfLinuxMidi (said);
   #else
    EXPECT_NE (said.find ("The ports come through ALSA's MIDI sequencer"), std::string::npos) << said;
    if (! platform::entryExists (platform::alsa::sequencerDevice))
    {
        EXPECT_NE (said.find ("/dev/snd/seq is missing (load the snd-seq kernel module)"), std::string::npos) << said;
    }
    // Our line says it; alsa-lib's own ("ALSA lib seq_hw.c:...") stay off stderr.
    EXPECT_EQ (said.find ("ALSA lib"), std::string::npos) << said;
   #endif
}

// The device program runs apart from the updater, here a program that starts
// a child which never reads its input, then the simulator, and relays to it.
// Whether the update completes or is cancelled, nothing it started runs on
// once the updater has ended (POSIX: its process group; Windows: its job).
TEST (UpdaterCli, LeavesNoProcessOfTheDeviceProgramBehind)
{
    const struct
    {
        const char* name;
        std::vector<std::string> simOptions;
        SignalPlan plan;
        int exitCode;
        bool posixOnly = false;
    } cases[] = {
        { "a completed update", {}, {}, 0 },
        // Slow replies keep the update running until the signal comes.
        { "Ctrl-C during the update", { "--reply-delay", "20" }, { platform::testing::Signal::interrupt, "code packet 0x023000" },
          130, true },
    };

    for (const auto& testCase : cases)
    {
        if (testCase.posixOnly && ! posixCasesRun)
            continue;
        SCOPED_TRACE (testCase.name);
        ScratchDirectory scratch;
        const auto idFile = scratch.file ("ids");
        std::vector<std::string> arguments { cli, "--verbose", "--device-cmd", testChild, "leave-child-and-run",
                                             idFile.getFullPathName().toStdString(), sim, "--stdio" };
        arguments.insert (arguments.end(), testCase.simOptions.begin(), testCase.simOptions.end());

        const auto result = runProgram (arguments, testCase.plan);
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;

        const auto ids = juce::StringArray::fromTokens (idFile.loadFileAsString().trim(), false);
        ASSERT_EQ (ids.size(), 2) << idFile.loadFileAsString();
        const long deviceProgram = ids[0].getLargeIntValue(), childLeftBehind = ids[1].getLargeIntValue();
        ASSERT_GT (deviceProgram, 1);
        EXPECT_FALSE (platform::testing::isRunning (deviceProgram));
        EXPECT_FALSE (platform::testing::isRunning (childLeftBehind));
        EXPECT_EQ (platform::testing::runningMembersOfGroup (deviceProgram), std::vector<long> {});
    }
}

TEST (UpdaterCli, AnswersVersionHelpAndList)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* outputStart;
    } cases[] = {
        { { cli, "--version" }, "mivo-updater-cli 1.0\n" },
        { { sim, "--version" }, "mivo-device-sim 1.0\n" },
        { { cli, "--help" }, "Usage:\n  mivo-updater-cli --list\n" },
        { { sim, "--help" }, "Usage:\n  mivo-device-sim --stdio [options]\n" },
        { { cli, "--list" }, "MIDI input ports:\n" },
    };

    for (auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.arguments.back());
        const auto result = runProgram (testCase.arguments);
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_EQ (result.out.rfind (testCase.outputStart, 0), 0u) << result.out;
    }
}

// Where no virtual ports can be made, the simulator says why in the system's
// own words, and what to use instead.
TEST (DeviceSim, SaysInTheSystemsWordsWhyVirtualPortsCannotBeMade)
{
   #if JUCE_MAC
    GTEST_SKIP() << "CoreMIDI makes virtual ports: they would wait for Ctrl-C";
   #elif JUCE_LINUX
    if (platform::entryExists (platform::alsa::sequencerDevice))
        GTEST_SKIP() << "this machine has a MIDI sequencer: virtual ports would be made and wait for Ctrl-C";
   #endif

    const auto result = runProgram ({ sim, "--virtual", "Test Ports" });
    EXPECT_EQ (result.exitCode, 4);
    const auto said = ownDiagnostics (result);
    EXPECT_NE (said.find ("\nUse --stdio with mivo-updater-cli --device-cmd instead.\n"), std::string::npos) << said;
   #if JUCE_WINDOWS
    // Windows has no virtual MIDI ports at all.
    EXPECT_NE (said.find ("virtual MIDI ports are not available on this system:\nWindows' MIDI devices (WinMM)"),
               std::string::npos)
        << said;
    expectNoWordsOfLinuxMidi (said);
   #else
    EXPECT_NE (said.find ("can't create the virtual MIDI ports \"Test Ports\":\n"
                          "ALSA's MIDI sequencer makes them: /dev/snd/seq is missing"),
               std::string::npos)
        << said;
    EXPECT_EQ (said.find ("ALSA lib"), std::string::npos) << said;
   #endif
}

// A raw MIDI device that cannot be opened ends the simulator with the reason
// and status 4, before anything waits.
TEST (DeviceSim, SaysWhyARawMidiDeviceCannotBeOpened)
{
    const struct
    {
        const char* device;
        const char* reason;
    } cases[] = {
       #if defined(_WIN32)
        { "hw:0,0", "raw MIDI devices are Linux's" },
       #else
        { "midi0", "\"midi0\" names no raw MIDI device (hw:CARD,DEVICE or hw:CARD,DEVICE,SUBDEVICE)" },
        { "hw:0", "\"hw:0\" names no raw MIDI device" },
        { "hw:0,0,0,0", "\"hw:0,0,0,0\" names no raw MIDI device" },
        { "hw:no-such-card,0", "\"hw:no-such-card,0\" names no raw MIDI device" },
        { "hw:31,7", "hw:31,7: No such file or directory" },
       #endif
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.device);
        const auto result = runProgram ({ sim, "--raw", testCase.device });
        EXPECT_EQ (result.exitCode, 4);
        EXPECT_NE (result.err.find (std::string ("mivo-device-sim: can't open the raw MIDI device: ") + testCase.reason),
                   std::string::npos)
            << result.err;
    }
}

// The manual pages render without a warning and describe every option that
// the programs' own --help names.
TEST (ManualPages, RenderCleanlyAndNameEveryOptionOfTheHelp)
{
    const struct
    {
        std::string program;
        std::vector<std::string> help;
    } pages[] = {
        { "mivo-updater-cli", { cli, "--help" } },
        { "mivo-device-sim", { sim, "--help" } },
        { "mivo-updater", {} },
    };

    for (auto& page : pages)
    {
        SCOPED_TRACE (page.program);
        const auto path = manualPage (page.program);
        const auto rendering = runProgram ({ "man", "--warnings", "-l", path });
        EXPECT_EQ (rendering.exitCode, 0);
        EXPECT_EQ (rendering.err, "");
        EXPECT_NE (rendering.out.find (page.program), std::string::npos);

        if (page.help.empty())
            continue;
        // The page's source, with an option such as --rom-out written \-\-rom\-out.
        const auto source = juce::String (runProgram ({ "gzip", "-dcf", path }).out);
        const auto helpWords = juce::StringArray::fromTokens (runProgram (page.help).out, " \n,|[]", "");
        int optionsNamed = 0;
        for (const auto& word : helpWords)
            if (word.startsWith ("--") && word.length() > 2)
            {
                ++optionsNamed;
                EXPECT_TRUE (source.contains (word.replace ("-", "\\-"))) << word;
            }
        EXPECT_GT (optionsNamed, 8);
    }
}

//==============================================================================
namespace
{
// A message as both logs name it: which way it went, and its name.
struct LoggedMessage
{
    std::string direction;
    std::string name;

    bool operator== (const LoggedMessage& other) const { return direction == other.direction && name == other.name; }
};

std::ostream& operator<< (std::ostream& stream, const LoggedMessage& message)
{
    return stream << message.direction << " " << message.name;
}

using Messages = std::vector<LoggedMessage>;

// The messages of an updater's --log file, in order. Every line other than
// the header has its five fields, ends with a line break, and no time runs
// back.
Messages readTranscript (const juce::File& file)
{
    Messages messages;
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("# mivo-updater-cli message transcript 1:")) << text.substring (0, 100);
    EXPECT_TRUE (text.endsWith ("\n"));

    double previousTime = 0.0;
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
    {
        if (line.startsWith ("#"))
            continue;
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        EXPECT_EQ (fields.size(), 5) << line;
        if (fields.size() != 5)
            continue;
        EXPECT_GE (fields[0].getDoubleValue(), previousTime) << line;
        previousTime = fields[0].getDoubleValue();
        EXPECT_EQ (fields[2], "mivo-device-sim");
        EXPECT_TRUE (fields[3].isNotEmpty() && fields[3].containsOnly ("0123456789ABCDEF ")) << fields[3];
        messages.push_back ({ fields[1].toStdString(), fields[4].toStdString() });
    }
    return messages;
}

// What the simulator's --log lines say went to it and came back, in order:
// "mivo-device-sim: erase 0x0DF000, 0x01000 bytes: status 0, sent twice" is
// the erase received and two status replies sent; "no reply" sends none.
// The conversation as the simulator's --log tells it; with `copies` false an
// answer it sent twice counts once.
Messages simulatorConversation (const Lines& log, bool copies = true)
{
    const std::string prefix = "mivo-device-sim: ";
    Messages messages;
    for (const auto& line : log)
    {
        if (line.rfind (prefix, 0) != 0 || line.rfind (prefix + " ", 0) == 0)
            continue; // not the simulator's, or a protocol error under its message
        const auto text = juce::String (line.substr (prefix.size()));
        // A code packet's line also names the packet and the send: the updater's does not.
        messages.push_back ({ "sent", text.upToFirstOccurrenceOf (": ", false, false)
                                          .upToFirstOccurrenceOf (" (packet ", false, false)
                                          .toStdString() });

        const auto answer = text.fromFirstOccurrenceOf (": ", false, false);
        if (answer.contains ("no reply"))
            continue;
        const LoggedMessage reply { "received", answer.upToFirstOccurrenceOf (",", false, false).toStdString() };
        messages.push_back (reply);
        if (copies && answer.contains ("sent twice"))
            messages.push_back (reply);
    }
    return messages;
}

Messages sentOnly (const Messages& messages)
{
    Messages sent;
    for (const auto& message : messages)
        if (message.direction == "sent")
            sent.push_back (message);
    return sent;
}
} // namespace

// The updater's --log names every message both ways in the order they
// crossed, as the device program saw them: the same commands, each reply as
// often as it was sent (an echoed one twice, though the engine takes one).
TEST (UpdaterCli, TheLogHoldsEveryMessageBothWaysAsTheDeviceProgramSawThem)
{
    const struct
    {
        const char* name;
        std::vector<std::string> updaterOptions;
        std::vector<std::string> simOptions;
        int exitCode;
        // The device program ends as the last message arrives: its log line
        // names a reply that never left.
        bool lastReplyLost = false;
        // Unrelated MIDI before each reply, which the device program's log
        // leaves out: only the messages sent are compared.
        bool noise = false;
    } cases[] = {
        { "a whole update", {}, {}, 0 },
        { "the cable check", { "--identify" }, {}, 0 },
        { "an erase refused", {}, { "--status", "1", "--on", "erase@0xDF000" }, 1 },
        { "a foreign identity", {}, { "--foreign-identity" }, 1 },
        { "the device program exits as the fifth packet arrives", {}, { "--exit-after-packets", "5" }, 1, true },
        { "unrelated MIDI before each reply", { "--identify" }, { "--noise" }, 0, false, true },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScratchDirectory scratch;
        const auto log = scratch.file ("updater.log");
        std::vector<std::string> arguments { cli, "--log", log.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), testCase.updaterOptions.begin(), testCase.updaterOptions.end());
        for (const auto* argument : { "--device-cmd", sim.c_str(), "--stdio", "--log" })
            arguments.push_back (argument);
        arguments.insert (arguments.end(), testCase.simOptions.begin(), testCase.simOptions.end());

        const auto result = runProgram (arguments);
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;

        auto expected = simulatorConversation (result.diagnosticLines());
        if (testCase.lastReplyLost)
            expected.pop_back();
        const auto logged = readTranscript (log);
        EXPECT_GT (logged.size(), 1u);
        if (! testCase.noise)
        {
            EXPECT_EQ (logged, expected) << result.err;
            continue;
        }
        EXPECT_EQ (sentOnly (logged), sentOnly (expected));
        for (const auto* unrelated : { "Note on C3 Velocity 100 Channel 1", "MIDI clock", "active sensing" })
            EXPECT_NE (std::find (logged.begin(), logged.end(), LoggedMessage { "received", unrelated }), logged.end())
                << unrelated;
    }
}

// Over a link that echoes every answer, whether the updater hears a copy in
// time depends on how soon this machine hands it on, so the outcome may be
// either of two: it is exact in the engine's tests, on the simulated clock.
// What holds on any machine: success only with the ROM exact, otherwise the
// safe stop before the finish command with its reason, and a log that holds
// every message sent in its order, every answer at least once and no answer
// more often than it was sent. In which order the copies come, and whether
// the last ones come before the updater has closed its ports, depends on
// the machine.
TEST (UpdaterCli, OverAnEchoingLinkOnlyAnExactRomIsReportedAsUpdated)
{
    ScratchDirectory scratch;
    const auto log = scratch.file ("updater.log");
    const auto rom = scratch.file ("rom.bin");
    const auto result = runProgram ({ cli, "--log", log.getFullPathName().toStdString(), "--device-cmd", sim, "--stdio",
                                      "--log", "--double", "all", "--reply-delay", "50", "--ignore-packet", "3",
                                      "--rom-out", rom.getFullPathName().toStdString() });

    if (result.exitCode == 0)
    {
        EXPECT_EQ (result.out, "Firmware update completed!\n");
        expectRomHoldsTheShippedImages (rom);
    }
    else
    {
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_EQ (result.errorLines(), Lines { "ERROR: Transfer error occurred." });
        EXPECT_NE (result.err.find ("The unit's answers came twice"), std::string::npos) << result.err;
    }
    const auto logged = readTranscript (log);
    const auto everyCopy = simulatorConversation (result.diagnosticLines());
    const auto eachAnswerOnce = simulatorConversation (result.diagnosticLines(), false);
    EXPECT_EQ (sentOnly (logged), sentOnly (everyCopy));
    const auto byDirectionAndName = [] (const LoggedMessage& a, const LoggedMessage& b) {
        return std::tie (a.direction, a.name) < std::tie (b.direction, b.name);
    };
    const auto inAnyOrder = [&] (Messages messages) {
        std::sort (messages.begin(), messages.end(), byDirectionAndName);
        return messages;
    };
    const auto holds = [&] (const Messages& all, const Messages& some) {
        const auto sortedAll = inAnyOrder (all);
        const auto sortedSome = inAnyOrder (some);
        return std::includes (sortedAll.begin(), sortedAll.end(), sortedSome.begin(), sortedSome.end(),
                              byDirectionAndName);
    };
    EXPECT_TRUE (holds (logged, eachAnswerOnce)) << result.err;
    EXPECT_TRUE (holds (everyCopy, logged)) << result.err;
}

// The file is written as the update goes: an updater killed in the middle of
// it leaves every message it sent in the file, each line whole.
TEST (UpdaterCli, TheLogIsCompleteUpToTheMomentTheUpdaterIsKilled)
{
    ScratchDirectory scratch;
    const auto log = scratch.file ("updater.log");
    // Slow replies keep the update running until the signal comes.
    const auto result = runProgram ({ cli, "--log", log.getFullPathName().toStdString(), "--device-cmd", sim, "--stdio",
                                      "--log", "--reply-delay", "20" },
                                    { platform::testing::Signal::kill, "code packet 0x024000" });
    EXPECT_EQ (result.exitCode, 128 + 9);

    const auto received = sentOnly (simulatorConversation (result.diagnosticLines()));
    auto sent = sentOnly (readTranscript (log));
    ASSERT_GE (sent.size(), received.size());
    EXPECT_GT (received.size(), 3u);
    sent.resize (received.size());
    EXPECT_EQ (sent, received);
}

// A log that cannot be written to its end (a full disk: /dev/full refuses
// every write) costs the run one warning line, however many units write to
// it, and changes nothing about the updates, their output or the exit status.
TEST (UpdaterCli, ALogThatFailsToBeWrittenIsOneWarningAndTheUpdatesGoOn)
{
    if (! juce::File ("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full on this system";
    const struct
    {
        const char* name;
        int units;
        const char* out;
    } cases[] = {
        { "one unit", 1, "Firmware update completed!\n" },
        { "two units", 2, "mivo-device-sim#1: Firmware update completed!\nmivo-device-sim#2: Firmware update completed!\n" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        std::vector<std::string> arguments { cli, "--log", "/dev/full" };
        for (int unit = 0; unit < testCase.units; ++unit)
            arguments.insert (arguments.end(), { "--device-cmd", sim, "--stdio" });

        const auto result = runProgram (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.out, testCase.out);
        EXPECT_EQ (result.diagnosticLines(),
                   Lines { "mivo-updater-cli: warning: the log file /dev/full was not written in full: "
                           + std::string (std::strerror (ENOSPC)) });
    }
}

// Four units in one run, the third of which goes away as its fifth code
// packet arrives. The other three are updated as a unit alone is, each device
// program saw only its own unit's messages (its log, kept apart by the test
// child), the closing lines name each unit's outcome, and the run ends with
// the faulty unit's status.
TEST (UpdaterCli, SeveralUnitsAreUpdatedAtOnceAndAFaultyOneDisturbsNoOther)
{
    const auto alone = runProgram ({ cli, "--device-cmd", sim, "--stdio", "--log" });
    ASSERT_EQ (alone.exitCode, 0) << alone.err;
    const auto wholeUpdate = simulatorConversation (alone.diagnosticLines());

    ScratchDirectory scratch;
    constexpr int units = 4, faulty = 2;
    std::vector<juce::File> roms, logs;
    std::vector<std::string> arguments { cli };
    for (int unit = 0; unit < units; ++unit)
    {
        roms.push_back (scratch.file (("rom" + std::to_string (unit)).c_str()));
        logs.push_back (scratch.file (("sim" + std::to_string (unit) + ".log").c_str()));
        const std::vector<std::string> program { "--device-cmd", testChild, "errors-to",
                                                 logs.back().getFullPathName().toStdString(), sim, "--stdio", "--log",
                                                 "--rom-out", roms.back().getFullPathName().toStdString() };
        arguments.insert (arguments.end(), program.begin(), program.end());
        if (unit == faulty)
            arguments.insert (arguments.end(), { "--exit-after-packets", "5" });
    }

    const auto result = runProgram (arguments);
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_EQ (result.out, "platform_test_child#1: Firmware update completed!\n"
                           "platform_test_child#2: Firmware update completed!\n"
                           "platform_test_child#3: Device disconnected.\n"
                           "platform_test_child#4: Firmware update completed!\n");
    EXPECT_EQ (result.diagnosticLines(), (Lines { "platform_test_child#3: ERROR: Device disconnected.",
                                                  "platform_test_child#3: " + incompleteFirmwareAdvice }));

    for (int unit = 0; unit < units; ++unit)
    {
        SCOPED_TRACE ("unit " + std::to_string (unit + 1));
        Lines log;
        for (const auto& line : juce::StringArray::fromLines (logs[(size_t) unit].loadFileAsString().trimEnd()))
            log.push_back (line.toStdString());
        const auto conversation = simulatorConversation (log);
        if (unit != faulty)
        {
            EXPECT_EQ (conversation, wholeUpdate);
            expectRomHoldsTheShippedImages (roms[(size_t) unit]);
            continue;
        }

        // The faulty unit saw the start of a whole update, up to its fifth
        // packet, and no finish; it wrote no ROM.
        const auto sent = sentOnly (conversation);
        const auto whole = sentOnly (wholeUpdate);
        ASSERT_LT (sent.size(), whole.size());
        EXPECT_TRUE (std::equal (sent.begin(), sent.end(), whole.begin()));
        EXPECT_EQ (std::count_if (sent.begin(), sent.end(),
                                  [] (const LoggedMessage& m) { return m.name.rfind ("code packet", 0) == 0; }),
                   5);
        EXPECT_FALSE (roms[(size_t) unit].exists());
    }
}

//==============================================================================
namespace
{
// The objects of a --json stream, one per line; each line must be standard
// JSON and an object with the four common fields.
std::vector<juce::var> parseJsonLines (const juce::String& text)
{
    std::vector<juce::var> objects;
    double previousTime = 0.0;
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
    {
        EXPECT_TRUE (isStrictJson (line.toStdString())) << line;
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
        EXPECT_TRUE (object.isObject()) << line;
        EXPECT_EQ ((int) object["schema"], 1) << line;
        EXPECT_TRUE (object["unit"].isString()) << line;
        EXPECT_GE ((double) object["t_ms"], previousTime) << line;
        previousTime = object["t_ms"];
        objects.push_back (object);
    }
    return objects;
}

// The events in order, a run of the same event counted once.
std::vector<std::string> eventsOf (const std::vector<juce::var>& objects)
{
    std::vector<std::string> events;
    for (const auto& object : objects)
    {
        const auto event = object["event"].toString().toStdString();
        if (events.empty() || events.back() != event)
            events.push_back (event);
    }
    return events;
}
} // namespace

// The check of standard JSON that the stream's lines pass: what JUCE's
// parser would also take is refused.
TEST (StrictJson, TakesWhatTheStandardTakesOnly)
{
    const struct
    {
        const char* text;
        bool standard;
    } cases[] = {
        { R"({"schema": 1, "t_ms": 26.873, "unit": "sim#2", "event": "outcome", "exit_status": 0})", true },
        { R"({"a": [1, -0.5, 2e-3, true, false, null, {}], "b": "tab\t \"q\" \u00e9 \/"})", true },
        { R"({'unit': 'sim'})", false },
        { R"({unit: "sim"})", false },
        { R"({"unit": "sim"} trailing)", false },
        { R"({"unit": "sim",})", false },
        { R"({"n": 01})", false },
        { R"({"n": 1.})", false },
        { R"({"n": NaN})", false },
        { "{\"s\": \"a line\nbreak\"}", false },
        { R"({"s": "\x41"})", false },
        { R"({"s": "\u00e"})", false },
        { R"({"s": "cut)", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isStrictJson (c.text), c.standard) << c.text;
}

// --json: one object per event on stdout and nothing else there; the human
// words stay on stderr for a failure.
TEST (UpdaterCli, JsonGivesOneObjectPerEventInOrderAndNothingElseOnStandardOutput)
{
    using Events = std::vector<std::string>;
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        Events events;
        const char* message;
        int erases;
    } cases[] = {
        { "a whole update", { cli, "--json", "--device-cmd", sim, "--stdio" }, 0,
          { "unit_started", "identity", "region_erased", "packet_acknowledged", "region_erased", "packet_acknowledged",
            "outcome" },
          "Firmware update completed!", 3 },
        { "an erase refused", { cli, "--json", "--device-cmd", sim, "--stdio", "--status", "1", "--on", "erase@0xDF000" }, 1,
          { "unit_started", "identity", "region_erased", "outcome" }, "Transfer error occurred.", 1 },
        { "the cable check", { cli, "--json", "--identify", "--device-cmd", sim, "--stdio" }, 0,
          { "unit_started", "identity", "outcome" }, "", 0 },
        { "no device program", { cli, "--json", "--device-cmd", "/nonexistent/program" }, 4,
          { "unit_started", "outcome" }, "Can't start device program.", 0 },
        { "no such port", { cli, "--json", "--in", "No Such Port", "--out", "No Such Port" }, 4,
          { "unit_started", "outcome" }, "Can't open MIDI In device.", 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto result = runProgram (testCase.arguments);
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;
        EXPECT_EQ (result.errorLines().empty(), testCase.exitCode == 0) << result.err;

        const auto objects = parseJsonLines (result.out);
        ASSERT_FALSE (objects.empty()) << result.out;
        EXPECT_EQ (eventsOf (objects), testCase.events) << result.out;

        const auto& outcome = objects.back();
        EXPECT_EQ (outcome["message"].toString(), testCase.message);
        EXPECT_EQ ((int) outcome["exit_status"], testCase.exitCode);
        EXPECT_GE ((double) outcome["duration_ms"], 0.0);

        int erases = 0, lastDone = 0, total = 0;
        for (const auto& object : objects)
        {
            erases += object["event"] == "region_erased" ? 1 : 0;
            if (object["event"] != "packet_acknowledged")
                continue;
            EXPECT_GT ((int) object["bytes_done"], lastDone);
            lastDone = object["bytes_done"];
            total = object["bytes_total"];
        }
        EXPECT_EQ (erases, testCase.erases);
        if (testCase.exitCode == 0 && total > 0)
        {
            EXPECT_EQ (lastDone, total);
        }
        if (testCase.events[1] == "identity")
        {
            EXPECT_EQ (objects[1]["identity"].toString(), "4B 37 01 00");
        }
    }
}

// With several units the objects of all of them share the stream, each under
// its unit's label, and their outcome events stand for the closing lines.
TEST (UpdaterCli, JsonWithSeveralUnitsNamesEachObjectsUnitAndPrintsNothingElse)
{
    const auto result = runProgram ({ cli, "--json", "--device-cmd", sim, "--stdio", "--device-cmd", sim, "--stdio",
                                      "--status", "1", "--on", "erase@0xDF000" });
    EXPECT_EQ (result.exitCode, 1) << result.err;

    std::map<std::string, std::vector<juce::var>> objectsOfUnit;
    for (const auto& object : parseJsonLines (result.out))
        objectsOfUnit[object["unit"].toString().toStdString()].push_back (object);
    ASSERT_EQ (objectsOfUnit.size(), 2u) << result.out;

    const std::pair<const char*, const char*> outcomes[] = { { "mivo-device-sim#1", "Firmware update completed!" },
                                                             { "mivo-device-sim#2", "Transfer error occurred." } };
    for (const auto& [unit, message] : outcomes)
    {
        SCOPED_TRACE (unit);
        const auto& objects = objectsOfUnit[unit];
        ASSERT_FALSE (objects.empty());
        EXPECT_EQ (objects.front()["event"].toString(), "unit_started");
        EXPECT_EQ (objects.back()["event"].toString(), "outcome");
        EXPECT_EQ (objects.back()["message"].toString(), message);
    }
}

// The manual page's example of --json is a stream the parser takes, with the
// events in an order an update gives them.
TEST (ManualPages, TheJsonExampleParses)
{
    const auto source = juce::String (runProgram ({ "gzip", "-dcf", manualPage ("mivo-updater-cli") }).out);
    juce::StringArray example;
    for (const auto& line : juce::StringArray::fromLines (source))
        if (line.startsWith ("{"))
            example.add (line.replace ("\\-", "-").replace ("\\e", "\\"));

    const auto objects = parseJsonLines (example.joinIntoString ("\n"));
    EXPECT_EQ (eventsOf (objects), (std::vector<std::string> { "unit_started", "identity", "region_erased",
                                                               "packet_acknowledged", "resend", "packet_acknowledged",
                                                               "outcome" }));
}

//==============================================================================
namespace
{
// The updater run with its history in a scratch state folder of its own
// (XDG_STATE_HOME, which env sets for it). POSIX only: Windows keeps the
// history in the user's application-data folder, whatever the environment.
struct StateHome
{
    ScratchDirectory directory;

    juce::File folder() const { return directory.file ("mivo-updater"); }
    juce::File historyFile() const { return folder().getChildFile ("history.jsonl"); }

    std::vector<std::string> run (std::vector<std::string> arguments) const
    {
        arguments.insert (arguments.begin(), { "env", "XDG_STATE_HOME=" + directory.path() });
        return arguments;
    }

    // The history's records, each line parsed as an object.
    std::vector<juce::var> records() const
    {
        std::vector<juce::var> objects;
        if (! historyFile().existsAsFile())
            return objects;
        for (const auto& line : juce::StringArray::fromLines (historyFile().loadFileAsString().trimEnd()))
        {
            juce::var object;
            EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
            objects.push_back (object);
        }
        return objects;
    }
};

// The super-user writes whatever the permission bits say. Run as root, a
// case that rests on them runs the program as the unprivileged user "nobody"
// (util-linux's setpriv); nothing, and the case is left out, where that
// cannot be done: no setpriv, or `programs` that nobody may run where they
// lie (a clone in root's own home, a package unpacked in a private folder).
std::optional<std::vector<std::string>> withoutSuperUserRights (std::vector<std::string> arguments,
                                                                const std::vector<std::string>& programs)
{
    if (! platform::testing::runsAsSuperUser())
        return arguments;
    const std::string setpriv = "/usr/bin/setpriv";
    if (! juce::File (setpriv).existsAsFile())
        return std::nullopt;
    const std::vector<std::string> asNobody { setpriv, "--reuid=65534", "--regid=65534", "--clear-groups" };
    for (const auto& program : programs)
    {
        // Started through env, as the cases start them: setpriv itself still
        // has the super-user's rights when it starts a program.
        auto probe = asNobody;
        probe.insert (probe.end(), { "env", program, "--version" });
        if (runProgram (probe).exitCode != 0)
            return std::nullopt;
    }
    arguments.insert (arguments.begin(), asNobody.begin(), asNobody.end());
    return arguments;
}

// Lines that warn: mivo-updater-cli's own, beside the job.
Lines warningLines (const ProgramResult& result)
{
    Lines warnings;
    for (const auto& line : result.diagnosticLines())
        if (line.rfind ("mivo-updater-cli: warning: ", 0) == 0)
            warnings.push_back (line);
    return warnings;
}

// The file's last line; its start may be a hole, whose NULs would end the text.
juce::String lastLine (const juce::File& file)
{
    juce::FileInputStream stream (file);
    stream.setPosition (juce::jmax ((juce::int64) 0, stream.getTotalLength() - 4096));
    juce::MemoryBlock end;
    stream.readIntoMemoryBlock (end);
    const std::string text (static_cast<const char*> (end.getData()), end.getSize() > 0 ? end.getSize() - 1 : 0);
    return juce::String (text.substr (text.rfind ('\n') + 1));
}

void makeHugeHistory (const juce::File& file)
{
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (stream.setPosition (100 * 1024 * 1024)); // a hole: quick to make, as long to read
    stream << "\n";
}
} // namespace

// An update leaves one record, with the transcript of the same messages that
// --log holds; a cable check is no update and leaves none.
TEST (UpdaterCli, AnUpdateLeavesOneHistoryRecordWithItsTranscript)
{
    const struct
    {
        const char* name;
        std::vector<std::string> updaterOptions, simOptions;
        int exitCode;
        const char* message;
        const char* identity;
        int tableEntry;
    } cases[] = {
        { "a whole update", {}, {}, 0, "Firmware update completed!", "4B 37 01 00", 0 },
        { "the second device of the table", {}, { "--identity", "1" }, 0, "Firmware update completed!", "4B 37 02 00", 1 },
        { "a foreign identity", {}, { "--foreign-identity" }, 1, "Illegal device connected.", "", -1 },
        { "the cable check", { "--identify" }, {}, 0, nullptr, "", 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        StateHome state;
        const auto log = state.directory.file ("updater.log");
        std::vector<std::string> arguments { cli, "--log", log.getFullPathName().toStdString() };
        arguments.insert (arguments.end(), testCase.updaterOptions.begin(), testCase.updaterOptions.end());
        for (const auto* argument : { "--device-cmd", sim.c_str(), "--stdio" })
            arguments.push_back (argument);
        arguments.insert (arguments.end(), testCase.simOptions.begin(), testCase.simOptions.end());

        const auto result = runProgram (state.run (arguments));
        EXPECT_EQ (result.exitCode, testCase.exitCode) << result.err;
        EXPECT_EQ (warningLines (result), Lines {});

        const auto records = state.records();
        if (testCase.message == nullptr)
        {
            EXPECT_TRUE (records.empty());
            continue;
        }
        ASSERT_EQ (records.size(), 1u);
        const auto& record = records.front();
        EXPECT_EQ ((int) record["schema"], 1);
        EXPECT_EQ (record["program"].toString(), "mivo-updater-cli");
        EXPECT_EQ (record["unit"].toString(), "mivo-device-sim");
        EXPECT_TRUE (record["device_program"].toString().startsWith (juce::String (sim) + " --stdio"));
        EXPECT_EQ (record["message"].toString(), testCase.message);
        EXPECT_EQ ((int) record["exit_status"], testCase.exitCode);
        EXPECT_GT ((double) record["duration_ms"], 0.0);
        EXPECT_TRUE (record["time"].toString().endsWith ("Z"));
        if (juce::String (testCase.identity).isNotEmpty())
        {
            EXPECT_EQ (record["identity"].toString(), testCase.identity);
            EXPECT_EQ ((int) record["device_table_entry"], testCase.tableEntry);
        }
        juce::StringArray digests;
        for (const auto* image : { "Main.BIN", "MAIN_INFO.BIN", "Preset.BIN" })
            digests.add (juce::MD5 (shippedImage (image)).toHexString());
        juce::StringArray recorded;
        if (const auto* array = record["image_md5"].getArray())
            for (const auto& digest : *array)
                recorded.add (digest.toString());
        EXPECT_EQ (recorded, digests);

        const auto transcript = state.folder().getChildFile ("transcripts").getChildFile (record["transcript"].toString());
        EXPECT_EQ (readTranscript (transcript), readTranscript (log));
    }
}

// An update that ends once an erase has gone out leaves the unit without
// complete firmware: the line after its ERROR line says what to do, and its
// --json outcome and its history record say so. One that ends before any
// erase left the unit untouched and says nothing of the kind.
TEST (UpdaterCli, AUnitLeftHalfWrittenIsExplainedWhereverTheOutcomeIsReported)
{
    const auto& advice = incompleteFirmwareAdvice;
    const struct
    {
        const char* name;
        std::vector<std::string> simOptions;
        const char* message;
        bool incomplete;
    } cases[] = {
        { "a packet refused mid-write", { "--status", "255", "--on", "packet@3" }, "Transfer error occurred.", true },
        { "the unit gone mid-write", { "--exit-after-packets", "3" }, "Device disconnected.", true },
        { "the first erase refused", { "--status", "1", "--on", "erase@0x40000" }, "Transfer error occurred.", true },
        { "update mode refused", { "--status", "11", "--on", "update-mode" }, "Please use the firmware update mode.",
          false },
        { "a foreign unit", { "--foreign-identity" }, "Illegal device connected.", false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        StateHome state;
        auto arguments = updaterWithSimulator (testCase.simOptions);
        arguments.insert (arguments.begin() + 1, "--json");
        // The history's folder is chosen through XDG_STATE_HOME, which only Linux reads.
        const auto result = runProgram (posixCasesRun ? state.run (arguments) : arguments);
        EXPECT_EQ (result.exitCode, 1) << result.err;

        const auto lines = result.diagnosticLines();
        const auto error = std::find (lines.begin(), lines.end(), std::string ("ERROR: ") + testCase.message);
        ASSERT_NE (error, lines.end()) << result.err;
        const bool adviceFollows = error + 1 != lines.end() && error[1] == advice;
        EXPECT_EQ (adviceFollows, testCase.incomplete) << result.err;
        EXPECT_EQ (std::count (lines.begin(), lines.end(), advice), testCase.incomplete ? 1 : 0) << result.err;

        const auto objects = parseJsonLines (result.out);
        ASSERT_FALSE (objects.empty()) << result.out;
        EXPECT_EQ (objects.back()["event"].toString(), "outcome");
        ASSERT_TRUE (objects.back()["firmware_incomplete"].isBool()) << result.out;
        EXPECT_EQ ((bool) objects.back()["firmware_incomplete"], testCase.incomplete);

        if (posixCasesRun)
        {
            const auto records = state.records();
            ASSERT_EQ (records.size(), 1u);
            ASSERT_TRUE (records.front()["firmware_incomplete"].isBool());
            EXPECT_EQ ((bool) records.front()["firmware_incomplete"], testCase.incomplete);
        }
    }
}

// A history file that is corrupt, huge, read-only, in a folder that cannot
// be written, or no file at all: the update ends as it would without it,
// with at most one warning line on stderr, and stdout as it would be.
TEST (UpdaterCli, AHistoryOutOfOrderLeavesTheUpdateAsItWas)
{
    const struct
    {
        const char* name;
        std::function<void (const StateHome&)> prepare;
        bool recorded;       // the record is appended all the same
        bool permissionBits; // it rests on them: see withoutSuperUserRights
    } cases[] = {
        { "corrupt lines, the last one cut short",
          [] (const StateHome& state) {
              ASSERT_TRUE (state.folder().createDirectory().wasOk());
              ASSERT_TRUE (state.historyFile().replaceWithText ("\x01 no json\n{\"schema\": 1, \"time\": "));
          },
          true, false },
        { "100 MB", [] (const StateHome& state) {
              ASSERT_TRUE (state.folder().createDirectory().wasOk());
              makeHugeHistory (state.historyFile());
          },
          true, false },
        { "a read-only file", [] (const StateHome& state) {
              ASSERT_TRUE (state.folder().createDirectory().wasOk());
              ASSERT_TRUE (state.historyFile().replaceWithText (""));
              ASSERT_TRUE (state.historyFile().setReadOnly (true));
          },
          false, true },
        { "a read-only folder", [] (const StateHome& state) {
              ASSERT_TRUE (state.folder().createDirectory().wasOk());
              ASSERT_TRUE (state.folder().setReadOnly (true));
          },
          false, true },
        { "a directory in the file's place", [] (const StateHome& state) {
              ASSERT_TRUE (state.historyFile().createDirectory().wasOk());
          },
          false, false },
        { "a file in the folder's place", [] (const StateHome& state) {
              ASSERT_TRUE (state.folder().replaceWithText ("not a folder"));
          },
          false, false },
    };

    for (const auto& testCase : cases)
        for (const bool json : { false, true })
        {
            SCOPED_TRACE (std::string (testCase.name) + (json ? ", --json" : ""));
            StateHome state;
            std::vector<std::string> arguments { cli, "--device-cmd", sim, "--stdio" };
            if (json)
                arguments.insert (arguments.begin() + 1, "--json");
            auto command = std::optional (state.run (arguments));
            if (testCase.permissionBits)
                command = withoutSuperUserRights (*command, { cli, sim });
            if (! command.has_value())
                continue;
            testCase.prepare (state);
            const auto sizeBefore = state.historyFile().getSize();

            const auto result = runProgram (*command);
            state.folder().setReadOnly (false);

            EXPECT_EQ (result.exitCode, 0) << result.err;
            EXPECT_EQ (result.errorLines(), Lines {});
            const auto warnings = warningLines (result);
            EXPECT_EQ (result.diagnosticLines(), warnings);
            EXPECT_EQ (warnings.size(), testCase.recorded ? 0u : 1u) << result.err;
            if (! testCase.recorded && ! warnings.empty())
            {
                EXPECT_NE (warnings.front().find ("the update history in " + state.folder().getFullPathName().toStdString()
                                                  + " was not written: "),
                           std::string::npos);
            }
            if (json)
            {
                const auto objects = parseJsonLines (result.out);
                ASSERT_FALSE (objects.empty());
                EXPECT_EQ (objects.back()["message"].toString(), "Firmware update completed!");
            }
            else
            {
                EXPECT_EQ (result.out, "Firmware update completed!\n");
            }
            if (testCase.recorded)
            {
                EXPECT_GT (state.historyFile().getSize(), sizeBefore);
                EXPECT_TRUE (lastLine (state.historyFile()).contains ("\"message\": \"Firmware update completed!\""));
            }
        }
}

// --history: the table of what was recorded, lines that hold no record left
// out and counted once, the end of a huge history, and a history not yet made.
TEST (UpdaterCli, HistoryPrintsTheRecordsAsATable)
{
    StateHome state;
    const auto none = runProgram (state.run ({ cli, "--history" }));
    EXPECT_EQ (none.exitCode, 0);
    EXPECT_EQ (none.out, "No update has been recorded yet (" + state.historyFile().getFullPathName().toStdString() + ").\n");

    ASSERT_TRUE (state.folder().createDirectory().wasOk());
    makeHugeHistory (state.historyFile());
    EXPECT_EQ (runProgram (state.run ({ cli, "--device-cmd", sim, "--stdio" })).exitCode, 0);
    ASSERT_TRUE (state.historyFile().appendText ("not a record\n{\"schema\": 1}\n"));
    EXPECT_EQ (runProgram (state.run ({ cli, "--device-cmd", sim, "--stdio", "--foreign-identity" })).exitCode, 1);

    const auto shown = runProgram (state.run ({ cli, "--history" }));
    EXPECT_EQ (shown.exitCode, 0) << shown.err;
    const auto lines = juce::StringArray::fromLines (juce::String (shown.out).trimEnd());
    ASSERT_EQ (lines.size(), 3) << shown.out;
    EXPECT_TRUE (lines[0].startsWith ("time (UTC)")) << lines[0];
    for (const auto* column : { "program", "unit", "identity", "outcome", "firmware", "duration" })
        EXPECT_TRUE (lines[0].contains (column)) << column;
    EXPECT_TRUE (lines[1].contains ("mivo-updater-cli  mivo-device-sim  4B 37 01 00 (entry 0)  Firmware update completed!"))
        << lines[1];
    EXPECT_TRUE (lines[2].contains ("Illegal device connected.")) << lines[2];
    EXPECT_EQ (warningLines (shown), Lines { "mivo-updater-cli: warning: 2 lines of "
                                             + state.historyFile().getFullPathName().toStdString()
                                             + " hold no update and were left out" });

    if (platform::testing::runsAsSuperUser())
        return;
    namespace fs = std::filesystem;
    fs::permissions (state.historyFile().getFullPathName().toStdString(), fs::perms::owner_write);
    const auto unreadable = runProgram (state.run ({ cli, "--history" }));
    EXPECT_EQ (unreadable.exitCode, 1);
    EXPECT_EQ (unreadable.out, "");
    EXPECT_NE (unreadable.err.find ("mivo-updater-cli: can't read the update history "), std::string::npos) << unreadable.err;
}

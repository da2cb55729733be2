// Who holds a card's raw MIDI output, read from the kernel's files as they
// were captured in the emulated machine of tests/system-midi: a USB unit's
// card (card 1, its port 20:0) free, held by the kernel's MIDI driver for a
// connection that aconnect made from a virtual keyboard's port (128:0), and
// held by another mivo-updater-cli that was updating the unit.

#include "platform/AlsaPortHolder.h"
#include "platform/testing/ProcessControl.h"

#include "AsoundSamples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace alsa = platform::alsa;

namespace
{
// Checks how the kernel's text about a card becomes a sentence saying what holds its output and
// how to free it. The early tests feed the parsers for open substreams and sequencer ports. The
// middle ones pass the same texts to describeRawOutputHolder with a subdevice, a port address and
// a lookup from thread to process, so no card or real holder is needed. The later ones cover the
// process files behind such a lookup, and the last asks the running system about this test itself.
std::string sample (const std::string& name)
{
    return asoundSample (name);
}

// Both texts must come from the same state, since the owner is read from the first and the
// connections from the second: "free" gives midi-free.txt and clients-free.txt.
alsa::RawOutputFiles files (const std::string& state)
{
    return { sample ("midi-" + state + ".txt"), sample ("clients-" + state + ".txt") };
}

// The destination of the connections under test, and so the second address in an expected
// "aconnect -d 128:0 20:0".
constexpr alsa::PortAddress usbPort { 20, 0 };

// The processes a test's machine has: thread id → its process.
alsa::ProcessFinder processes (std::map<int, alsa::HoldingProcess> living)
{
    // The map is captured by copy because the returned function outlives the parameter; a
    // reference would dangle.
    return [living] (int threadId) -> std::optional<alsa::HoldingProcess> {
        const auto found = living.find (threadId);
        // No entry means no such process can be found, which is how the tests stand for a holder
        // that has ended or is out of sight.
        if (found == living.end())
            return std::nullopt;
        return found->second;
    };
}
} // namespace

TEST (RawMidiFile, ListsEachOpenSubstreamWithItsOwner)
{
    // A substream that nobody has open gives no entry, so a free card yields an empty list.
    EXPECT_TRUE (alsa::readOpenSubstreams (sample ("midi-free.txt")).empty());

    const auto byAconnect = alsa::readOpenSubstreams (sample ("midi-held-by-aconnect.txt"));
    ASSERT_EQ (byAconnect.size(), 1u);
    EXPECT_EQ (byAconnect[0].direction, alsa::Direction::output);
    EXPECT_EQ (byAconnect[0].subdevice, 0);
    // This number is a thread's id despite its label: a case below maps thread 219 to process 210.
    EXPECT_EQ (byAconnect[0].ownerPid, 219);

    // The updater's input goes through the sequencer, whose MIDI driver
    // opened the raw input in its thread too.
    const auto byUpdater = alsa::readOpenSubstreams (sample ("midi-held-by-updater.txt"));
    ASSERT_EQ (byUpdater.size(), 2u);
    EXPECT_EQ (byUpdater[0].direction, alsa::Direction::output);
    EXPECT_EQ (byUpdater[0].ownerPid, 223);
    EXPECT_EQ (byUpdater[1].direction, alsa::Direction::input);
    EXPECT_EQ (byUpdater[1].ownerPid, 223);
}

TEST (RawMidiFile, ADeviceNamedLikeAHeadingAndLaterSubdevicesAreReadAsTheyAre)
{
    // The first line is the device's name and must not be taken for subdevice 3. Output 0 has no
    // owner line, so it counts as closed, and the one entry left is subdevice 1 with owner 77.
    const auto opened = alsa::readOpenSubstreams ("Output 3\n\n"
                                                  "Output 0\n  Tx bytes     : 0\n"
                                                  "Output 1\n  Tx bytes     : 9\n  Owner PID    : 77\n"
                                                  "  Mode         : native\n");
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].subdevice, 1);
    EXPECT_EQ (opened[0].ownerPid, 77);
}

TEST (SequencerClientsFile, ListsEachPortWithItsClientAndTheConnectionsToIt)
{
    const auto ports = alsa::readSequencerPorts (sample ("clients-held-by-aconnect.txt"));
    ASSERT_EQ (ports.size(), 6u); // the pools' lines are no ports
    // Ports come in the order of the file, across clients; the size asserted above keeps this
    // index in range.
    const auto& usb = ports[3];
    EXPECT_EQ (usb.address.client, 20);
    EXPECT_EQ (usb.address.port, 0);
    EXPECT_EQ (usb.clientName, "K7r Rig");
    EXPECT_EQ (usb.portName, "K7r Rig MIDI 1");
    ASSERT_EQ (usb.connectedFrom.size(), 1u);
    EXPECT_EQ (usb.connectedFrom[0].client, 128);
    EXPECT_EQ (usb.connectedFrom[0].port, 0);
    // "Connecting To" is where a port sends, not what writes to it.
    EXPECT_TRUE (ports[4].connectedFrom.empty());
    EXPECT_EQ (ports[4].clientName, "Rig Keyboard");

    const auto whileUpdating = alsa::readSequencerPorts (sample ("clients-held-by-updater.txt"));
    ASSERT_EQ (whileUpdating.size(), 5u); // clients without ports have none
    EXPECT_TRUE (whileUpdating[3].connectedFrom.empty());
    // Here client 20 is the sender: the connection is listed at the port that receives from the
    // unit, so the unit's own port has none.
    ASSERT_EQ (whileUpdating[4].connectedFrom.size(), 1u);
    EXPECT_EQ (whileUpdating[4].connectedFrom[0].client, 20);
}

TEST (SequencerClientsFile, ReadsSeveralConnectionsWithTheirFlagsAndQuotesInNames)
{
    // The names hold quotes themselves, so a name cannot end at the first quote after it opens.
    // The bracketed flags after 128:0 are dropped and the comma parts the two sources.
    const auto ports = alsa::readSequencerPorts ("Client  24 : \"The \"Big\" Synth\" [Kernel Legacy]\n"
                                                 "  Port   0 : \"Synth \"A\"\" (RWeX)\n"
                                                 "    Connected From: 128:0[real:0][ex], 129:1\n");
    ASSERT_EQ (ports.size(), 1u);
    EXPECT_EQ (ports[0].clientName, "The \"Big\" Synth");
    EXPECT_EQ (ports[0].portName, "Synth \"A\"");
    ASSERT_EQ (ports[0].connectedFrom.size(), 2u);
    EXPECT_EQ (ports[0].connectedFrom[0].client, 128);
    EXPECT_EQ (ports[0].connectedFrom[1].client, 129);
    EXPECT_EQ (ports[0].connectedFrom[1].port, 1);
}

TEST (PortHolder, NamesWhatHoldsTheRawOutput)
{
    const struct
    {
        const char* what;
        const char* state;
        // Keyed by the owner's thread id in the raw MIDI text. The same captured files give
        // different advice depending on whether that thread is found here and on the program's
        // name.
        std::map<int, alsa::HoldingProcess> living;
        std::string expected;
    } cases[] = {
        { "a free port: nothing to name", "free", {}, "" },
        { "a connection whose maker (aconnect) has ended", "held-by-aconnect", {},
          "the port is held by a connection in the ALSA sequencer from \"Rig Keyboard\" (128:0): remove it with "
          "aconnect -d 128:0 20:0, then try again" },
        { "a connection whose maker lives on (a patchbay, a sound server)", "held-by-aconnect",
          { { 219, { 210, "pipewire" } } },
          "the port is held by a connection in the ALSA sequencer from \"Rig Keyboard\" (128:0), made by pipewire "
          "(process 210): close that program (a sound server: remove its MIDI links), or remove the connection "
          "with aconnect -d 128:0 20:0, then try again" },
        { "another updater, the raw output its own: not to be closed mid-update", "held-by-updater",
          { { 223, { 223, "mivo-updater-cli" } } },
          "the port is held by mivo-updater-cli (process 223), which may be updating a unit: let it finish, then "
          "try again" },
        { "another program, the raw output its own", "held-by-updater", { { 223, { 223, "amidi" } } },
          "the port is held by amidi (process 223): close that program, then try again" },
        { "a holder that this process cannot see (another pid namespace)", "held-by-updater", {},
          "the port is held by process 223, which cannot be seen from here: close the program that has it open, "
          "then try again" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (alsa::describeRawOutputHolder (files (c.state), 0, usbPort, processes (c.living)), c.expected)
            << c.what;
}

TEST (PortHolder, NamesNothingForAnotherSubdeviceOrAnInputAlone)
{
    // Thread 223 can be found here, so an empty answer below cannot come from a failed lookup.
    const auto anyone = processes ({ { 223, { 223, "mivo-updater-cli" } } });
    EXPECT_EQ (alsa::describeRawOutputHolder (files ("held-by-updater"), 1, { 20, 1 }, anyone), "");
    // A MIDI monitor holds the raw input only; the output is free.
    const alsa::RawOutputFiles monitored { "K7r Rig\n\nOutput 0\n  Tx bytes     : 0\n"
                                           "Input 0\n  Rx bytes     : 5\n  Owner PID    : 223\n",
                                           sample ("clients-free.txt") };
    // Owner 223 stands under Input 0 and must not be credited to Output 0, which has no owner
    // line.
    EXPECT_EQ (alsa::describeRawOutputHolder (monitored, 0, usbPort, anyone), "");
}

TEST (PortHolder, SeveralConnectionsAreEachNamedWithTheirRemoval)
{
    // Client 128 is listed and gets its name, while 129 is not and appears by its address alone.
    // No process is known, so no maker is named.
    const alsa::RawOutputFiles files { sample ("midi-held-by-aconnect.txt"),
                                       "Client  20 : \"K7r Rig\" [Kernel Legacy]\n"
                                       "  Port   0 : \"K7r Rig MIDI 1\" (RWeX)\n"
                                       "    Connected From: 128:0, 129:0\n"
                                       "Client 128 : \"Keys\" [User Legacy]\n"
                                       "  Port   0 : \"Keys\" (R-e-)\n" };
    EXPECT_EQ (alsa::describeRawOutputHolder (files, 0, usbPort, processes ({})),
               "the port is held by a connection in the ALSA sequencer from \"Keys\" (128:0), (129:0): remove it "
               "with aconnect -d 128:0 20:0 and aconnect -d 129:0 20:0, then try again");
}

TEST (ProcessFiles, TheProcessOfAThreadAndItsProgramsName)
{
    // The process is the Tgid, 223; Pid is the thread's own id, 231.
    EXPECT_EQ (alsa::readProcessOfThread ("Name:\tjuce update\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t223\n"
                                          "Ngid:\t0\nPid:\t231\n"),
               223);
    // Without a Tgid line there is no process to report, rather than a zero.
    EXPECT_EQ (alsa::readProcessOfThread ("Name:\tgone\n"), std::nullopt);

    // The kernel keeps 15 characters of a name, so the final "i" is missing here.
    const std::string status = "Name:\tmivo-updater-cl\nTgid:\t223\n";
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes between the arguments; a plain literal would be cut at the
    // first. The name is the last part of the first argument's path, preferred to the shortened
    // one in the status.
    EXPECT_EQ (alsa::readProgramName ("/usr/bin/mivo-updater-cli\0--in\0K7r Rig MIDI 1\0"s, status),
               "mivo-updater-cli");
    EXPECT_EQ (alsa::readProgramName ("a2jmidid\0-e\0"s, "Name:\ta2jmidid\n"), "a2jmidid");
    // A kernel thread has no command line: the status's name (cut short) is all there is.
    EXPECT_EQ (alsa::readProgramName ("", status), "mivo-updater-cl");
}

TEST (ProcessFiles, FindsThisProcessFromItsMainThread)
{
    // On Linux a process's main thread has the process's own id, so this id can be passed as a
    // thread's.
    const int self = (int) platform::testing::currentProcessId();
    const auto found = alsa::findHoldingProcess (self);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->pid, self);
    // This is the test executable's own name, so renaming that target means changing this text
    // too.
    EXPECT_EQ (found->program, "platform_tests");
}

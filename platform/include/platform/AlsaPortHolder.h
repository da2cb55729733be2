#pragma once

#include "platform/AlsaMidi.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Who holds a card's raw MIDI output that would not open, as the kernel tells
// it in /proc: a raw device has one writer at a time, and when another
// program has it (or the kernel's own MIDI driver, for a connection in the
// sequencer) the user needs to know which, and what to do. Linux only.
//
// The readers of the kernel's files are kept apart from the reading, so that
// they are tested with real files' contents.
namespace platform::alsa
{
// An open substream of a raw MIDI device, as /proc/asound/cardC/midiD lists it.
struct OpenSubstream
{
    Direction direction = Direction::output; // output: what the device sends to the unit
    int subdevice = 0;
    int ownerPid = 0; // the thread that opened it; it may have ended since
    std::size_t bufferSize = 0; // the kernel's buffer, and the room left in it
    std::size_t avail = 0;
};
std::vector<OpenSubstream> readOpenSubstreams (const std::string& rawMidiFile);

// A port of /proc/asound/seq/clients, with the ports that write to it.
struct SequencerPortEntry
{
    PortAddress address;
    std::string clientName;
    std::string portName;
    std::vector<PortAddress> connectedFrom;
};
std::vector<SequencerPortEntry> readSequencerPorts (const std::string& clientsFile);

// The process a thread belongs to: its id, from the thread's
// /proc/TID/status ("Tgid:"), and its program's name, from the process's
// command line (argv[0] without its folder; the status's "Name:", cut at 15
// characters, for a process without one).
struct HoldingProcess
{
    int pid = 0;
    std::string program;
};
std::optional<int> readProcessOfThread (const std::string& statusFile);
std::string readProgramName (const std::string& commandLineFile, const std::string& statusFile);

// What the kernel's files say of one raw output.
struct RawOutputFiles
{
    std::string rawMidiFile; // /proc/asound/cardC/midiD
    std::string clientsFile; // /proc/asound/seq/clients
};

// The words for who holds `subdevice`'s output of the raw device whose
// sequencer port is `port`, said after "Can't open MIDI Out device.": the
// program and its process id, or a connection in the ALSA sequencer (the
// kernel's own MIDI driver holds the device for it), and what to do. Empty
// when the output is not open: nothing to name. `processOf` finds the
// living process of a thread id (nothing when it has ended).
using ProcessFinder = std::function<std::optional<HoldingProcess> (int threadId)>;
std::string describeRawOutputHolder (const RawOutputFiles& files, int subdevice, PortAddress port,
                                     const ProcessFinder& processOf);

// The kernel's files for card `card`'s raw device `device`, and the
// process of a thread that holds one, from this machine's /proc.
RawOutputFiles readRawOutputFiles (int card, int device);
std::optional<HoldingProcess> findHoldingProcess (int threadId);

// The same, read from this machine's /proc for a port: the update of ours
// that holds its lock (AlsaSharedOutput.h), any port's; else, for a card's
// MIDI port (one that the sequencer's MIDI driver made for a raw device),
// who holds its raw output. Empty when neither is held.
std::string describeOutputHolder (PortAddress port);
} // namespace platform::alsa

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A card's MIDI output that another program holds, written beside it, and one
// update per port. Linux only.
//
// A card's raw MIDI output has one writer at a time. When another program
// holds it (JACK's a2jmidid, PipeWire, or the kernel's own MIDI driver for a
// connection in the sequencer), an update goes through the sequencer, whose
// MIDI driver writes into that same output without waiting for room: what
// does not fit in its buffer is lost ("MIDI output buffer overrun"). So each
// message is cut into events small enough, and each event goes only once the
// kernel reports room for it in /proc/asound/cardC/midiD.
//
// The readers of the kernel's files are kept apart from the reading, so that
// they are tested with real files' contents.
namespace platform::alsa
{
// One output substream of a raw MIDI device, as /proc/asound/cardC/midiD
// lists it while it is open: its buffer and the room left in it.
struct RawOutputRoom
{
    int ownerPid = 0; // the thread that opened it; it may have ended since
    std::size_t bufferSize = 0;
    std::size_t avail = 0;
};
std::optional<RawOutputRoom> readRawOutputRoom (const std::string& rawMidiFile, int subdevice);

// The whole text of a file of the kernel's (/proc's, whose size reads 0);
// empty when it cannot be read.
std::string readKernelFile (const std::string& path);

// The largest piece of a message sent as one event beside another program.
constexpr std::size_t sharedOutputEventBytes = 256;
// A DIN cable's rate, which every MIDI link carries: the pace where the
// kernel's report cannot be read.
constexpr double cableBytesPerSecond = 3125.0;

// When the next event may go. Each asks before an event of `bytes`, and is
// told of it once it went.
class OutputPacer
{
public:
    using Clock = std::chrono::steady_clock;
    virtual ~OutputPacer() = default;
    // Zero when the event may go now, else how long to wait before asking again.
    virtual Clock::duration waitBefore (std::size_t bytes, Clock::time_point now) = 0;
    virtual void sent (std::size_t bytes, Clock::time_point now) = 0;
};

// By the room the kernel reports: `readRoom` gives the substream's room now
// (nothing when the report cannot be read). An eighth of the buffer (at
// most 512 bytes) is left to the holder's own messages; events that fit in
// the room last reported, less what went since, go without asking again.
// Where the report cannot be read, it goes on at a cable's pace, and says
// so once through `note`.
using RoomReader = std::function<std::optional<RawOutputRoom>()>;
std::unique_ptr<OutputPacer> makeRoomPacer (RoomReader readRoom, std::function<void (const std::string&)> note);
// At `bytesPerSecond`, from the first event on.
std::unique_ptr<OutputPacer> makeRatePacer (double bytesPerSecond);

//==============================================================================
// One update per port, whichever way each goes: a lock of ours per port (an
// flock on a file in /run/lock), which the kernel lists with its holder's
// process id in /proc/locks, and lets go when that process ends.

// The process id that holds an flock on the file (device major, minor,
// inode) in the text of /proc/locks; none when no one does.
struct LockedFile
{
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    unsigned long inode = 0;
};
std::optional<int> readLockHolder (const std::string& locksFile, const LockedFile& file);
} // namespace platform::alsa

// A card's MIDI output written beside another program: the room in its raw
// output read from the kernel's files as they were captured in the emulated
// machine of tests/system-midi (a USB unit's card 1: free; held by the
// kernel's MIDI driver for an aconnect connection; held by a2jmidid, whose
// thread also holds the input; the same while an updater wrote through the
// sequencer beside it, and, behind a DIN-paced interface on card 0, with the
// buffer all but full), the pacing of each event, and our lock per port.

#include "platform/AlsaSharedOutput.h"

#include "../../platform/linux/PortLock.h"
#include "platform/testing/ProcessControl.h"

#include "AsoundSamples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace alsa = platform::alsa;
using Clock = alsa::OutputPacer::Clock;

namespace
{
std::string sample (const std::string& name)
{
    return asoundSample (name);
}

struct RoomCase
{
    const char* file;
    int subdevice;
    std::optional<alsa::RawOutputRoom> expected;
};

TEST (RawOutputRoom, IsReadForTheOutputSubstreamAskedForAndOnlyWhileItIsOpen)
{
    const RoomCase cases[] = {
        // The output open: its owner, buffer and room; the input's own
        // "Buffer size" and "Avail" below it are not the output's.
        { "room-held-by-aconnect.txt", 0, alsa::RawOutputRoom { 211, 4096, 4096 } },
        { "room-held-by-a2jmidid.txt", 0, alsa::RawOutputRoom { 217, 4096, 4096 } },
        { "room-beside-a2jmidid-updating.txt", 0, alsa::RawOutputRoom { 218, 4096, 4096 } },
        { "room-beside-a2jmidid-cable-held.txt", 0, alsa::RawOutputRoom { 201, 4096, 8 } },
        // Closed: its count of bytes alone, no room to read.
        { "midi-free.txt", 0, std::nullopt },
        // A subdevice the device does not have.
        { "room-held-by-a2jmidid.txt", 1, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.file) + " subdevice " + std::to_string (c.subdevice));
        const auto room = alsa::readRawOutputRoom (sample (c.file), c.subdevice);
        ASSERT_EQ (room.has_value(), c.expected.has_value());
        if (room.has_value())
        {
            EXPECT_EQ (room->ownerPid, c.expected->ownerPid);
            EXPECT_EQ (room->bufferSize, c.expected->bufferSize);
            EXPECT_EQ (room->avail, c.expected->avail);
        }
    }
}

TEST (RawOutputRoom, ABufferThatHoldsBytesLeavesLessRoomAndAnUnreadableOneNone)
{
    // A second subdevice's section, as a card with two lists it, part full.
    const std::string twoSubdevices = sample ("room-held-by-aconnect.txt")
                                      + "Output 1\n  Tx bytes     : 9000\n  Owner PID    : 300\n"
                                        "  Mode         : native\n  Buffer size  : 4096\n  Avail        : 1234\n";
    const auto room = alsa::readRawOutputRoom (twoSubdevices, 1);
    ASSERT_TRUE (room.has_value());
    EXPECT_EQ (room->avail, 1234u);
    EXPECT_EQ (alsa::readRawOutputRoom (twoSubdevices, 0)->avail, 4096u);
    EXPECT_FALSE (alsa::readRawOutputRoom ("", 0).has_value());
    EXPECT_FALSE (alsa::readRawOutputRoom ("Output 0\n  Buffer size  : 10\n  Avail        : 11\n", 0).has_value());
}

//==============================================================================
TEST (RoomPacer, LetsAnEventGoOnlyWhenTheBufferHasRoomForAllOfItBesideTheHoldersShare)
{
    std::optional<alsa::RawOutputRoom> room = alsa::RawOutputRoom { 1, 4096, 767 };
    int reads = 0;
    std::vector<std::string> notes;
    const auto pacer = alsa::makeRoomPacer ([&] { ++reads; return room; },
                                            [&] (const std::string& n) { notes.push_back (n); });
    const auto now = Clock::now();

    // 512 bytes of a 4096-byte buffer stay the holder's.
    EXPECT_GT (pacer->waitBefore (256, now), Clock::duration::zero());
    room->avail = 768;
    EXPECT_EQ (pacer->waitBefore (256, now), Clock::duration::zero());
    pacer->sent (256, now);
    // What went is taken from the room last reported, which is read again
    // only once an event no longer fits in what is left.
    room->avail = 4096;
    reads = 0;
    for (int event = 0; event < 14; ++event) // 3584 bytes of room, one report
    {
        EXPECT_EQ (pacer->waitBefore (256, now), Clock::duration::zero());
        pacer->sent (256, now);
    }
    EXPECT_EQ (reads, 1);
    room->avail = 0;
    EXPECT_GT (pacer->waitBefore (256, now), Clock::duration::zero());
    EXPECT_TRUE (notes.empty());
}

TEST (RoomPacer, ABufferSmallerThanAnEventTakesItOnceEmpty)
{
    std::optional<alsa::RawOutputRoom> room = alsa::RawOutputRoom { 1, 128, 127 };
    const auto pacer = alsa::makeRoomPacer ([&] { return room; }, {});
    EXPECT_GT (pacer->waitBefore (256, Clock::now()), Clock::duration::zero());
    room->avail = 128;
    EXPECT_EQ (pacer->waitBefore (256, Clock::now()), Clock::duration::zero());
}

TEST (RoomPacer, WithoutTheKernelsReportGoesOnAtACablesPaceAndSaysSoOnce)
{
    std::optional<alsa::RawOutputRoom> room;
    std::vector<std::string> notes;
    const auto pacer = alsa::makeRoomPacer ([&] { return room; }, [&] (const std::string& n) { notes.push_back (n); });
    const auto start = Clock::now();

    EXPECT_EQ (pacer->waitBefore (3125, start), Clock::duration::zero());
    pacer->sent (3125, start);
    // 3,125 bytes take a second at a DIN cable's pace.
    const auto wait = pacer->waitBefore (100, start + std::chrono::milliseconds (400));
    EXPECT_NEAR (std::chrono::duration<double> (wait).count(), 0.6, 1e-6);
    room = alsa::RawOutputRoom { 1, 4096, 4096 }; // the report back: the pace stays
    EXPECT_GT (pacer->waitBefore (100, start + std::chrono::milliseconds (999)), Clock::duration::zero());
    EXPECT_EQ (pacer->waitBefore (100, start + std::chrono::seconds (1)), Clock::duration::zero());
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_NE (notes[0].find ("3,125 bytes/s"), std::string::npos) << notes[0];
}

TEST (RatePacer, SpacesEventsByTheTimeTheirBytesTakeAndSavesNoTimeWhileIdle)
{
    const auto pacer = alsa::makeRatePacer (1000.0);
    const auto start = Clock::now();
    EXPECT_EQ (pacer->waitBefore (10, start), Clock::duration::zero());
    pacer->sent (10, start);
    pacer->sent (10, start); // sent early all the same: it goes after the first
    EXPECT_NEAR (std::chrono::duration<double> (pacer->waitBefore (10, start)).count(), 0.020, 1e-6);
    // Idle for a second: the next event goes at once, and the one after it
    // waits for it alone, not less.
    const auto later = start + std::chrono::seconds (1);
    EXPECT_EQ (pacer->waitBefore (10, later), Clock::duration::zero());
    pacer->sent (10, later);
    EXPECT_NEAR (std::chrono::duration<double> (pacer->waitBefore (10, later)).count(), 0.010, 1e-6);
}

//==============================================================================
TEST (PortLockFiles, TheHolderIsTheProcessTheKernelListsForThatFile)
{
    const auto locks = sample ("locks-updater-beside-a2jmidid.txt");
    EXPECT_EQ (alsa::readLockHolder (locks, { 0x00, 0x1c, 3 }), 264);
    EXPECT_FALSE (alsa::readLockHolder (locks, { 0x00, 0x1c, 4 }).has_value());
    EXPECT_FALSE (alsa::readLockHolder (locks, { 0x00, 0x1d, 3 }).has_value());
    // A waiter's line names no holder; a POSIX lock is not ours.
    EXPECT_FALSE (alsa::readLockHolder ("1: -> FLOCK  ADVISORY  WRITE 99 00:1c:3 0 EOF\n"
                                        "2: POSIX  ADVISORY  WRITE 98 00:1c:3 0 EOF\n",
                                        { 0x00, 0x1c, 3 })
                      .has_value());
}

TEST (PortLock, ASecondUpdateOfThePortIsRefusedWithTheFirstsProgramAndProcessId)
{
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / platform::testing::nameOwnedByThisProcess ("mivo-port-lock");
    fs::create_directories (folder);
    const auto pid = std::to_string (platform::testing::currentProcessId());
    auto first = alsa::lockPort ("card1-0-0", folder.string());
    ASSERT_NE (first.lock, nullptr) << first.refusal;

    // Another open file's lock conflicts in this process too, as another
    // program's does.
    const auto second = alsa::lockPort ("card1-0-0", folder.string());
    EXPECT_EQ (second.lock, nullptr);
    EXPECT_NE (second.refusal.find ("(process " + pid + ")"), std::string::npos)
        << second.refusal;
    EXPECT_NE (second.refusal.find ("platform_tests"), std::string::npos) << second.refusal;

    // The same words for whoever asks who holds it (the refusal's reason).
    EXPECT_EQ (alsa::describePortLockHolder ("card1-0-0", folder.string()), second.refusal);
    EXPECT_EQ (alsa::describePortLockHolder ("card1-0-1", folder.string()), "");
    // Another port is free all the while.
    EXPECT_NE (alsa::lockPort ("card1-0-1", folder.string()).lock, nullptr);

    first.lock.reset(); // closed: the port is free again
    EXPECT_EQ (alsa::describePortLockHolder ("card1-0-0", folder.string()), "");
    EXPECT_NE (alsa::lockPort ("card1-0-0", folder.string()).lock, nullptr);
    fs::remove_all (folder);
}
} // namespace

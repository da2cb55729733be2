/*
 * Drives the device simulator directly, one MIDI message at a time, and compares its replies, ROM
 * contents, list of protocol errors and command log with what the update protocol demands. The
 * fixture owns one simulator, and its helpers turn replies into plain status numbers so that a
 * test reads as a dialogue. State carries over from message to message: update mode has to be
 * entered before an erase, and a region erased before it is written. Parameterised tests cover
 * refusals, spoilt packets and injected statuses; the later ones configure lost, missing and late
 * replies. The last test leaves the simulator out and checks that generated unrelated MIDI would
 * not be taken for a device reply.
 */
#include "DeviceSimulator.h"
#include "UpdaterMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace UpdaterMessages;

namespace
{
// Several tests also spell addresses out as numbers, which have to agree with these: Main starts
// at 0x40000, MainInfo at 0xDF000 and Preset at 0x23000. If the ROM layout moves, the expected
// error and mismatch texts below must move with it.
const auto mainAddress = (juce::uint32) DeviceFirmData::getMainRomDataAddress();
const auto mainSize = (juce::uint32) DeviceFirmData::getMainRomDataSize();
const auto mainInfoAddress = (juce::uint32) DeviceFirmData::getMainInfoRomDataAddress();
const auto mainInfoSize = (juce::uint32) DeviceFirmData::getMainInfoRomDataSize();
const auto presetAddress = (juce::uint32) DeviceFirmData::getPresetRomDataAddress();
const auto presetSize = (juce::uint32) DeviceFirmData::getPresetRomDataSize();
const auto bootSize = (juce::uint32) DeviceFirmData::getBootRomDataSize();
const int packetSize = DeviceFirmData::getPacketSize();

Bytes onTheWire (const juce::MidiMessage& message)
{
    return Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
}

// Wraps a bare payload in the SysEx start and end bytes first, so that it can be compared byte for
// byte with a message the device sent.
Bytes onTheWire (const juce::MemoryBlock& payload)
{
    return onTheWire (juce::MidiMessage::createSysExMessage (payload.getData(), (int) payload.getSize()));
}

// Keeps the order of the replies, which matters where one message releases two of them. An empty
// result means the device stayed silent.
std::vector<int> statusesOf (const std::vector<juce::MidiMessage>& replies)
{
    std::vector<int> statuses;
    for (auto& reply : replies)
        statuses.push_back (statusOf (reply));
    return statuses;
}

// Each test starts with a simulator in its default configuration. A test that needs another
// configuration calls build before it sends anything.
class DeviceSimulatorTest : public ::testing::Test
{
protected:
    // Replaces the whole device, so update mode, ROM contents, errors and recorded commands start
    // afresh. Loops over several configurations rely on this.
    void build (DeviceSimulatorConfig config) { device = std::make_unique<DeviceSimulator> (std::move (config)); }

    std::vector<juce::MidiMessage> send (const juce::MidiMessage& message) { return device->handleMessage (message); }

    // The one status this message is answered with; -2 when the reply is not exactly one status reply.
    int statusFor (const juce::MidiMessage& message)
    {
        const auto replies = send (message);
        // The value -2 keeps silence and multiple replies apart from -1, which statusOf gives for
        // a single reply that is no status, such as an identity reply.
        return replies.size() == 1 ? statusOf (replies.front()) : -2;
    }

    // Writes `image` into the region at `address` as the updater does: packets of at most 4096 bytes.
    void writeImage (juce::uint32 address, const Bytes& image)
    {
        size_t offset = 0;
        // The body runs once even for an empty image, which therefore sends one empty packet. An
        // image of 10000 bytes goes out as 4096, 4096 and 1808 bytes, at offsets 0, 4096 and 8192.
        do
        {
            const auto length = std::min ((size_t) packetSize, image.size() - offset);
            const Bytes chunk (image.begin() + (std::ptrdiff_t) offset, image.begin() + (std::ptrdiff_t) (offset + length));
            // A refused packet ends this helper at once, but an ASSERT returns only from the
            // function it stands in: the calling test is marked as failed and still runs on.
            ASSERT_EQ (statusFor (packet (address + (juce::uint32) offset, chunk)), 0) << "packet at " << offset;
            offset += length;
        } while (offset < image.size());
    }

    // The order is fixed, because an erase before update mode is refused with status 3. To erase a
    // second region, a test sends a plain erase afterwards.
    void enterUpdateModeAndErase (juce::uint32 address, juce::uint32 size)
    {
        ASSERT_EQ (statusFor (enterUpdateMode()), 0);
        ASSERT_EQ (statusFor (erase (address, size)), 0);
    }

    std::unique_ptr<DeviceSimulator> device = std::make_unique<DeviceSimulator>();
};

// ---- Identity ----

struct IdentityCase
{
    const char* name;
    int entry;
    Bytes identity;
};

class IdentityReplyTest : public ::testing::TestWithParam<IdentityCase>
{
};

// Uses a device of its own instead of the shared fixture. The model byte the device works with has
// to be the first byte of the identity it reports, here 0x4B in all three cases.
TEST_P (IdentityReplyTest, AnswersTheIdentityRequestWithTheChosenIdentity)
{
    DeviceSimulatorConfig config;
    config.identityEntry = GetParam().entry;
    // Set for every case but visible only with entry 2. Entries 0 and 1 must still report 0x01 and
    // 0x02 in this place, which shows that the foreign identity does not leak into them.
    config.foreignIdentity[2] = 0x55;
    DeviceSimulator device (config);

    const auto replies = device.handleMessage (identityRequest());

    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (onTheWire (replies.front()), onTheWire (createIdentityReply (GetParam().identity.data())));
    EXPECT_EQ (device.getModelByte(), GetParam().identity[0]);
    EXPECT_TRUE (device.getProtocolErrors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Entries, IdentityReplyTest,
                          ::testing::Values (IdentityCase { "entry0", 0, { 0x4B, 0x37, 0x01, 0x00 } },
                                             IdentityCase { "entry1", 1, { 0x4B, 0x37, 0x02, 0x00 } },
                                             IdentityCase { "foreign", 2, { 0x4B, 0x37, 0x55, 0x00 } }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The second byte of the request is the device number, and 0x7F addresses all devices. Number 5 is
// somebody else's, so that request gets no reply but leaves the single protocol error counted at
// the end; the request to all must add none.
TEST_F (DeviceSimulatorTest, AnswersAnIdentityRequestToAllDevicesButNotToAnotherDeviceNumber)
{
    const unsigned char toAll[] = { 0x7E, 0x7F, 0x06, 0x01 };
    const unsigned char toOther[] = { 0x7E, 0x05, 0x06, 0x01 };

    EXPECT_EQ (send (sysEx (toAll, 4)).size(), 1u);
    EXPECT_TRUE (send (sysEx (toOther, 4)).empty());
    EXPECT_EQ (device->getProtocolErrors().size(), 1);
}

// ---- Commands the device refuses ----

struct RefusalCase
{
    const char* name;
    std::function<juce::MidiMessage()> message;
    bool enterUpdateModeFirst;
    int status;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RefusedCommandTest : public DeviceSimulatorTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refusal must have no side effect beyond its status and one noted error: the ROM stays as it
// was and the update does not count as finished. The count of exactly one also shows that entering
// update mode first noted nothing.
TEST_P (RefusedCommandTest, AnswersWithAnErrorStatusAndNotesAProtocolError)
{
    if (GetParam().enterUpdateModeFirst)
    {
        ASSERT_EQ (statusFor (enterUpdateMode()), 0);
    }
    // Taken after update mode is entered, so that the comparison covers the refused command alone.
    const auto romBefore = device->getRom();

    EXPECT_EQ (statusFor (GetParam().message()), GetParam().status);

    EXPECT_EQ (device->getProtocolErrors().size(), 1) << device->getProtocolErrors().joinIntoString ("\n");
    EXPECT_EQ (device->getRom(), romBefore);
    EXPECT_FALSE (device->finished());
}

const unsigned char unknownCode[] = { 0x7D, 0x00, 0x4B, 0x09 };
const unsigned char longFinish[] = { 0x7D, 0x00, 0x4B, 0x04, 0x00 };

// The expected statuses fall into groups: 2 for a wrong message length, 3 for a command before
// update mode, 4 for a wrong model byte, 5 for an erase whose range is not one the device allows,
// 6 for a write to a place that may not be written, and 7 for an unknown command code. The cases
// that expect 4 to 7 after update mode need that first step, or they could be answered with 3
// instead.
INSTANTIATE_TEST_SUITE_P (
    Commands, RefusedCommandTest,
    ::testing::Values (
        RefusalCase { "EraseBeforeUpdateMode", [] { return erase (mainAddress, mainSize); }, false, 3 },
        RefusalCase { "PacketBeforeUpdateMode", [] { return packet (mainAddress, { 1, 2, 3 }); }, false, 3 },
        RefusalCase { "FinishBeforeUpdateMode", [] { return finish(); }, false, 3 },
        RefusalCase { "UpdateModeWithModelByteZero", [] { return enterUpdateMode (0x00); }, false, 4 },
        RefusalCase { "EraseWithWrongModelByte", [] { return erase (mainAddress, mainSize, 0x4C); }, true, 4 },
        RefusalCase { "FinishWithWrongModelByte", [] { return finish (0x00); }, true, 4 },
        RefusalCase { "UnknownCommandCode", [] { return sysEx (unknownCode, 4); }, true, 7 },
        RefusalCase { "FinishWithExtraByte", [] { return sysEx (longFinish, 5); }, true, 2 },
        RefusalCase { "EraseOfMainWithWrongSize", [] { return erase (mainAddress, mainSize - 1); }, true, 5 },
        RefusalCase { "EraseInsideARegion", [] { return erase (mainAddress + 0x1000, 0x1000); }, true, 5 },
        RefusalCase { "EraseOfPresetAndMainTogether", [] { return erase (presetAddress, presetSize + mainSize); }, true, 5 },
        RefusalCase { "EraseOfTheBootRegion", [] { return erase (0, bootSize); }, true, 5 },
        RefusalCase { "EraseBeyondTheRom", [] { return erase (0xE0000, 0x1000); }, true, 5 },
        RefusalCase { "WriteWithoutErase", [] { return packet (mainAddress + 16, imageBytes (100)); }, true, 6 },
        RefusalCase { "WriteIntoBoot", [] { return packet (0x100, imageBytes (100)); }, true, 6 },
        RefusalCase { "WriteBeyondTheRom", [] { return packet (0xE0000, imageBytes (100)); }, true, 6 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Update mode is on but nothing has been erased, so the write fails at its very first byte,
// 0x40010, and the error has to name that address.
TEST_F (DeviceSimulatorTest, ReportsAWriteWithoutEraseByItsAddress)
{
    ASSERT_EQ (statusFor (enterUpdateMode()), 0);

    EXPECT_EQ (statusFor (packet (0x40010, imageBytes (32))), SimulatorStatus::badWriteAddress);

    EXPECT_EQ (device->getProtocolErrors(), juce::StringArray ("write to unerased byte at 0x40010"));
}

TEST_F (DeviceSimulatorTest, RefusesAPacketThatRunsPastItsRegion)
{
    enterUpdateModeAndErase (mainInfoAddress, mainInfoSize);
    ASSERT_EQ (statusFor (erase (mainAddress, mainSize)), 0);

    // The last 2 bytes of Main and 8 of MainInfo: both erased, but not one region.
    EXPECT_EQ (statusFor (packet (mainInfoAddress - 2, imageBytes (10))), SimulatorStatus::badWriteAddress);
    // The write covers 0xDEFFE to 0xDF007, and Main ends at 0xDEFFF. Because both regions were
    // erased, the error can only come from the region boundary, not from an unerased byte.
    EXPECT_EQ (device->getProtocolErrors(),
               juce::StringArray ("write of 10 bytes at 0xDEFFE crosses the end of the Main region"));
}

// ---- Bad code packets ----

struct BadPacketCase
{
    const char* name;
    std::function<void (Bytes&)> spoil;
    int status;
};

class BadPacketTest : public DeviceSimulatorTest, public ::testing::WithParamInterface<BadPacketCase>
{
};

// The packet is valid until spoil changes one thing in its payload, so the status can be traced to
// that change. An empty expected image stands for a region full of 0xFF, so the last check proves
// that none of the 100 bytes reached the erased ROM.
TEST_P (BadPacketTest, IsRefusedAndNotWritten)
{
    enterUpdateModeAndErase (mainAddress, mainSize);
    auto payload = packetPayload (mainAddress, imageBytes (100));
    GetParam().spoil (payload);

    EXPECT_EQ (statusFor (sysEx (payload.data(), (int) payload.size())), GetParam().status);

    EXPECT_EQ (device->getProtocolErrors().size(), 1);
    EXPECT_EQ (device->regionMismatch (mainAddress, mainSize, {}), "");
}

// Changes that keep the length end in status 1, since the checksum no longer fits the contents.
// Those that make the real length disagree with the stated one, or cut the payload down to 15
// bytes, end in status 2.
INSTANTIATE_TEST_SUITE_P (
    Spoilt, BadPacketTest,
    ::testing::Values (BadPacketCase { "ChecksumChanged", [] (Bytes& p) { p[p.size() - 5] ^= 0x01; }, 1 },
                       BadPacketCase { "DataByteChanged", [] (Bytes& p) { p[20] ^= 0x10; }, 1 },
                       BadPacketCase { "OneByteMissing", [] (Bytes& p) { p.pop_back(); }, 2 },
                       BadPacketCase { "OneByteTooMany", [] (Bytes& p) { p.push_back (0); }, 2 },
                       BadPacketCase { "LengthFieldTooLarge", [] (Bytes& p) { p[9] += 1; }, 2 },
                       BadPacketCase { "ShorterThanAnyPacket", [] (Bytes& p) { p.resize (15); }, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- A whole update ----

TEST_F (DeviceSimulatorTest, EraseWriteAndFinishLeaveTheImagesInTheRom)
{
    // Each image gets its own second argument, so that data landing in the wrong region shows up
    // in the comparison. Main and Preset need more than one packet: Preset's 5000 bytes travel as
    // 4096 and 904.
    const auto main = imageBytes (10000, 1), mainInfo = imageBytes (4096, 2), preset = imageBytes (5000, 3);

    ASSERT_EQ (statusFor (identityRequest()), -1); // an identity reply, not a status
    ASSERT_EQ (statusFor (enterUpdateMode()), 0);
    EXPECT_TRUE (device->inUpdateMode());
    ASSERT_EQ (statusFor (erase (mainAddress, mainSize)), 0);
    ASSERT_EQ (statusFor (erase (mainInfoAddress, mainInfoSize)), 0);
    writeImage (mainInfoAddress, mainInfo);
    // This erase comes after MainInfo has been written, so erases and writes may alternate as long
    // as each region is erased before its own packets arrive.
    ASSERT_EQ (statusFor (erase (presetAddress, presetSize)), 0);
    writeImage (presetAddress, preset);
    writeImage (mainAddress, main);
    EXPECT_FALSE (device->finished());
    ASSERT_EQ (statusFor (finish()), 0);

    EXPECT_TRUE (device->finished());
    EXPECT_FALSE (device->inUpdateMode());
    EXPECT_TRUE (device->getProtocolErrors().isEmpty()) << device->getProtocolErrors().joinIntoString ("\n");
    EXPECT_EQ (device->romMismatch ({ toBlock (main), toBlock (mainInfo), toBlock (preset) }), "");
    EXPECT_EQ (device->regionMismatch (mainAddress, mainSize, toBlock (main)), "");
}

// Byte 200 of the image lies at 0x23000 + 0xC8 = 0x230C8. The longer image has its extra zero at
// offset 300, at 0x2312C, where the ROM still holds the erased value 0xFF: what follows the
// written image is compared too.
TEST_F (DeviceSimulatorTest, RomComparisonNamesTheFirstDifference)
{
    const auto image = imageBytes (300);
    enterUpdateModeAndErase (presetAddress, presetSize);
    writeImage (presetAddress, image);

    auto differentImage = image;
    differentImage[200] ^= 0x01;
    auto longerImage = image;
    longerImage.push_back (0x00);

    EXPECT_EQ (device->regionMismatch (presetAddress, presetSize, toBlock (image)), "");
    EXPECT_EQ (device->regionMismatch (presetAddress, presetSize, toBlock (differentImage)),
               juce::String::formatted ("byte at 0x230C8 is 0x%02X, expected 0x%02X", image[200], differentImage[200]));
    EXPECT_EQ (device->regionMismatch (presetAddress, presetSize, toBlock (longerImage)),
               "byte at 0x2312C is 0xFF, expected 0x00");
    // Main was never erased, so its factory bytes are not the padding of an image.
    EXPECT_EQ (device->romMismatch ({ {}, {}, toBlock (image) }), "Main: byte at 0x40000 is 0x00, expected 0xFF");
}

// With no bytes to store, the packet is still answered with status 0, and the region must remain
// entirely 0xFF.
TEST_F (DeviceSimulatorTest, AcceptsAnEmptyPacketWithoutWriting)
{
    enterUpdateModeAndErase (mainInfoAddress, mainInfoSize);

    EXPECT_EQ (statusFor (packet (mainInfoAddress, {})), 0);

    EXPECT_TRUE (device->getProtocolErrors().isEmpty());
    EXPECT_EQ (device->regionMismatch (mainInfoAddress, mainInfoSize, {}), "");
}

TEST_F (DeviceSimulatorTest, RecordsEveryCommandInArrivalOrder)
{
    enterUpdateModeAndErase (mainInfoAddress, mainInfoSize);
    writeImage (mainInfoAddress, imageBytes (4000));
    ASSERT_EQ (statusFor (finish()), 0);
    ASSERT_EQ (statusFor (finish()), SimulatorStatus::notInUpdateMode); // the update is over

    const auto commands = device->getCommands();
    // Update mode, erase, one packet and two finishes. The 4000 bytes fit into a single packet; an
    // image above 4096 bytes would shift the indices used below.
    ASSERT_EQ (commands.size(), 5u);
    EXPECT_EQ (commands[0].kind, CommandKind::enterUpdateMode);
    EXPECT_EQ (commands[1].kind, CommandKind::erase);
    EXPECT_EQ (commands[1].address, mainInfoAddress);
    EXPECT_EQ (commands[1].length, mainInfoSize);
    EXPECT_EQ (commands[2].kind, CommandKind::codePacket);
    EXPECT_EQ (commands[2].address, mainInfoAddress);
    EXPECT_EQ (commands[2].length, 4000u);
    EXPECT_EQ (commands[2].packetIndex, 0);
    EXPECT_EQ (commands[2].attempt, 0);
    EXPECT_EQ (commands[3].kind, CommandKind::finish);
    EXPECT_EQ (commands[4].replyStatus, SimulatorStatus::notInUpdateMode);
    // The refused second finish is included: a refusal is still a reply, so the command counts as
    // answered.
    for (auto& command : commands)
    {
        EXPECT_EQ (command.modelByte, model);
        EXPECT_TRUE (command.answered);
    }
}

// The second message looks like a command except for its first byte, 0x43 instead of the 0x7D used
// above, so that byte alone has to rule it out. Ignored messages still enter the command log, as
// unanswered entries.
TEST_F (DeviceSimulatorTest, IgnoresMessagesForOthersButNotesThemAsProtocolErrors)
{
    const unsigned char otherMaker[] = { 0x43, 0x00, 0x4B, 0x01 };

    EXPECT_TRUE (send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)).empty());
    EXPECT_TRUE (send (sysEx (otherMaker, 4)).empty());

    EXPECT_EQ (device->getProtocolErrors().size(), 2);
    EXPECT_FALSE (device->inUpdateMode());
    ASSERT_EQ (device->getCommands().size(), 2u);
    EXPECT_EQ (device->getCommands()[1].kind, CommandKind::unknown);
    EXPECT_FALSE (device->getCommands()[1].answered);
}

// A unit whose owner set its SysEx device ID carries it in byte 2 of every
// reply; one with none set answers as it left the factory.
TEST_F (DeviceSimulatorTest, EveryReplyCarriesTheDeviceIdItsOwnerSet)
{
    // With no ID set (-1), the two kinds of reply differ: 0x00 in a status reply and 0x7F in the
    // identity reply. Once an ID is set, even 0x00, both carry it.
    const struct
    {
        int deviceId;
        juce::uint8 inStatusReplies, inTheIdentityReply;
    } units[] = { { -1, 0x00, 0x7F }, { 0x00, 0x00, 0x00 }, { 0x10, 0x10, 0x10 }, { 0x7F, 0x7F, 0x7F } };

    // Index 0 is the SysEx start byte and index 1 the ID byte after it, so index 2 holds the
    // device ID. The result -1 cannot equal an expected byte and so fails the comparison when
    // there is not exactly one reply.
    const auto byte2 = [] (const std::vector<juce::MidiMessage>& replies) {
        return replies.size() == 1 && replies.front().getRawDataSize() > 2 ? replies.front().getRawData()[2] : -1;
    };
    for (const auto& unit : units)
    {
        SCOPED_TRACE (unit.deviceId);
        DeviceSimulatorConfig config;
        config.deviceId = unit.deviceId;
        build (config);

        EXPECT_EQ (byte2 (send (identityRequest())), unit.inTheIdentityReply);
        const auto answer = send (enterUpdateMode());
        EXPECT_EQ (byte2 (answer), unit.inStatusReplies);
        EXPECT_EQ (statusOf (answer.front()), 0);
    }
}

// A unit's reply that reaches the unit (another unit's on the same line, or
// its own looped back) is noted and never answered: answered, two units
// would answer each other without end.
TEST_F (DeviceSimulatorTest, NotesAUnitsReplyAsAProtocolErrorAndDoesNotAnswerIt)
{
    const auto message = [] (const juce::MemoryBlock& payload) {
        return sysEx (static_cast<const unsigned char*> (payload.getData()), (int) payload.getSize());
    };
    const unsigned char identity[] = { 0x4B, 0x37, 0x01, 0x00 };

    EXPECT_TRUE (send (message (createStatusReply (model, 0))).empty());
    EXPECT_TRUE (send (message (createIdentityReply (identity))).empty());

    EXPECT_EQ (device->getProtocolErrors(), juce::StringArray ("status 0, a unit's reply, not a command",
                                                               "identity reply, a unit's reply, not a command"));
    for (const auto& command : device->getCommands())
        EXPECT_FALSE (command.answered);
}

// ---- Injected faults ----

TEST_F (DeviceSimulatorTest, InjectedStatusAnswersOnlyTheChosenCommandAndRefusesIt)
{
    DeviceSimulatorConfig config;
    config.injectedStatusFor = CommandMatch::eraseOf (mainInfoAddress);
    config.injectedStatus = 255;
    build (config);

    ASSERT_EQ (statusFor (enterUpdateMode()), 0);
    EXPECT_EQ (statusFor (erase (mainAddress, mainSize)), 0);
    EXPECT_EQ (statusFor (erase (mainInfoAddress, mainInfoSize)), 255);

    EXPECT_EQ (device->regionMismatch (mainAddress, mainSize, {}), "");
    EXPECT_NE (device->regionMismatch (mainInfoAddress, mainInfoSize, {}), "");
    EXPECT_TRUE (device->getProtocolErrors().isEmpty());
}

struct InjectedStatusCase
{
    const char* name;
    CommandMatch match;
    int status;
};

class InjectedStatusTest : public DeviceSimulatorTest, public ::testing::WithParamInterface<InjectedStatusCase>
{
};

// Runs a short update and checks that exactly the chosen command got the chosen status.
TEST_P (InjectedStatusTest, ReachesTheChosenCommand)
{
    DeviceSimulatorConfig config;
    config.injectedStatusFor = GetParam().match;
    config.injectedStatus = GetParam().status;
    build (config);

    const std::vector<juce::MidiMessage> update = { identityRequest(),
                                                    enterUpdateMode(),
                                                    erase (mainInfoAddress, mainInfoSize),
                                                    packet (mainInfoAddress, imageBytes (4096, 1)),
                                                    finish() };
    int injectedReplies = 0;
    for (auto& message : update)
        for (auto& reply : send (message))
            injectedReplies += statusOf (reply) == GetParam().status ? 1 : 0;

    const auto commands = device->getCommands();
    const auto chosen = std::count_if (commands.begin(), commands.end(),
                                       [] (auto& c) { return GetParam().match.matches (c); });
    EXPECT_EQ (chosen, 1);
    EXPECT_EQ (injectedReplies, 1);
    for (auto& command : commands)
    {
        if (GetParam().match.matches (command))
        {
            EXPECT_EQ (command.replyStatus, GetParam().status) << toString (command.kind);
        }
    }
}

// The chosen match has to fit exactly one of the five messages sent. 0xDF000 is the start of
// MainInfo, the only region that update erases, and packet 0 is its only packet.
INSTANTIATE_TEST_SUITE_P (
    Commands, InjectedStatusTest,
    ::testing::Values (InjectedStatusCase { "Identity", CommandMatch::commandsOf (CommandKind::identityRequest), 100 },
                       InjectedStatusCase { "UpdateMode", CommandMatch::commandsOf (CommandKind::enterUpdateMode), 11 },
                       InjectedStatusCase { "EraseOfMainInfo", CommandMatch::eraseOf (0xDF000), 255 },
                       InjectedStatusCase { "Packet0", CommandMatch::packet (0), 37 },
                       InjectedStatusCase { "Finish", CommandMatch::commandsOf (CommandKind::finish), 11 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (DeviceSimulatorTest, DroppedRepliesLeaveThePacketWrittenAndTheResendAccepted)
{
    DeviceSimulatorConfig config;
    // Packet 1 loses its first two replies; packet 0 and the third sending of packet 1 are
    // answered.
    config.droppedReplies = { { 1, 2 } };
    build (config);
    const auto first = imageBytes (4096, 1), second = imageBytes (100, 2);
    enterUpdateModeAndErase (mainAddress, mainSize);

    EXPECT_EQ (statusesOf (send (packet (mainAddress, first))), std::vector<int> { 0 });
    // Only the reply is lost, not the write. The same bytes sent again to the same address must
    // therefore be accepted, although that place is no longer erased.
    EXPECT_TRUE (send (packet (mainAddress + 4096, second)).empty());
    EXPECT_TRUE (send (packet (mainAddress + 4096, second)).empty());
    EXPECT_EQ (statusesOf (send (packet (mainAddress + 4096, second))), std::vector<int> { 0 });

    EXPECT_TRUE (device->getProtocolErrors().isEmpty()) << device->getProtocolErrors().joinIntoString ("\n");
    auto image = first;
    image.insert (image.end(), second.begin(), second.end());
    EXPECT_EQ (device->regionMismatch (mainAddress, mainSize, toBlock (image)), "");

    const auto commands = device->getCommands();
    ASSERT_EQ (commands.size(), 6u);
    // Pairs of packet index and attempt. A repeat keeps its index and raises the attempt, so three
    // sendings of packet 1 give attempts 0, 1 and 2. The log starts with update mode and erase,
    // hence the offset of 2 below.
    const std::pair<int, int> expected[] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (commands[i + 2].packetIndex, expected[i].first) << i;
        EXPECT_EQ (commands[i + 2].attempt, expected[i].second) << i;
        EXPECT_EQ (commands[i + 2].answered, i != 1 && i != 2) << i;
    }
}

// The counterpart of the accepted resend: same address and length but other bytes, so it counts as
// packet 1, attempt 0, and is refused because the first packet already filled that place.
TEST_F (DeviceSimulatorTest, ADifferentPacketAtTheSameAddressIsNoRepeat)
{
    enterUpdateModeAndErase (mainAddress, mainSize);
    ASSERT_EQ (statusFor (packet (mainAddress, imageBytes (64, 1))), 0);

    EXPECT_EQ (statusFor (packet (mainAddress, imageBytes (64, 2))), SimulatorStatus::badWriteAddress);
    EXPECT_EQ (device->getCommands().back().packetIndex, 1);
    EXPECT_EQ (device->getCommands().back().attempt, 0);
}

TEST_F (DeviceSimulatorTest, SilenceCarriesTheCommandsOutWithoutAReply)
{
    struct Case
    {
        CommandMatch match;
        std::vector<bool> answered; // identity, update mode, erase Main, erase MainInfo
    };
    const Case cases[] = {
        { CommandMatch::everyCommand(), { false, false, false, false } },
        { CommandMatch::commandsOf (CommandKind::erase), { true, true, false, false } },
        { CommandMatch::eraseOf (mainInfoAddress), { true, true, true, false } },
        { CommandMatch::commandsOf (CommandKind::identityRequest), { false, true, true, true } },
    };
    for (auto& c : cases)
    {
        DeviceSimulatorConfig config;
        config.silentFor = c.match;
        build (config);

        std::vector<bool> answered;
        for (auto& message : { identityRequest(), enterUpdateMode(), erase (mainAddress, mainSize),
                               erase (mainInfoAddress, mainInfoSize) })
            answered.push_back (! send (message).empty());

        EXPECT_EQ (answered, c.answered);
        // Holds in all four cases, including the two where this erase got no reply. It also shows
        // that an unanswered update mode command took effect, since the erase would have been
        // refused otherwise.
        EXPECT_EQ (device->regionMismatch (mainInfoAddress, mainInfoSize, {}), "");
    }
}

TEST_F (DeviceSimulatorTest, ALateReplyGoesOutWhenTheNextMessageArrives)
{
    DeviceSimulatorConfig config;
    config.lateFor = CommandMatch::commandsOf (CommandKind::enterUpdateMode);
    // Gives the erase a reply that differs from the late one. With 0 for both, the order of the
    // two replies could not be seen.
    config.injectedStatusFor = CommandMatch::commandsOf (CommandKind::erase);
    config.injectedStatus = 9;
    build (config);

    EXPECT_TRUE (send (enterUpdateMode()).empty());
    EXPECT_TRUE (device->inUpdateMode());
    // The held reply, 0, comes first and the erase's own 9 second. The finish then brings a single
    // reply, so the late one is not sent twice, and its status 0 shows that the refused erase did
    // not end update mode.
    EXPECT_EQ (statusesOf (send (erase (mainAddress, mainSize))), (std::vector<int> { 0, 9 }));
    EXPECT_EQ (statusesOf (send (finish())), std::vector<int> { 0 });
}

// ---- Unrelated traffic ----

// What the updater's reply handler may take from a message: a status
// (0..255) for `modelByte`, 1000 for an identity reply, or -1 for a message
// it must ignore.
int acceptedBy (const juce::MidiMessage& message, juce::uint8 modelByte)
{
    // The identity check has to come first, because statusOf alone gives -1 for an identity reply
    // and would hide it among the ignored messages. 1000 lies outside the range of a status byte,
    // so the two cannot be confused.
    return readDeviceReply (message).kind == DeviceReply::Kind::identity ? 1000 : statusOf (message, modelByte);
}

TEST (UnrelatedMidiTest, HoldsNothingAReplyFilterMayTake)
{
    for (const juce::uint8 modelByte : { (juce::uint8) 0x00, model })
    {
        const auto messages = createUnrelatedMidi (modelByte);
        // Without a minimum, an empty list would pass, as the loop below would check nothing.
        EXPECT_GE (messages.size(), 5u);
        for (auto& message : messages)
        {
            const auto bytes = juce::String::toHexString (message.getRawData(), message.getRawDataSize());
            EXPECT_EQ (acceptedBy (message, modelByte), -1) << bytes;
            // ...and before the identity reply, while the updater knows model byte 0.
            EXPECT_EQ (acceptedBy (message, 0), -1) << bytes;
        }
    }
}
} // namespace

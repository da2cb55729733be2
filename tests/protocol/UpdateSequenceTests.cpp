// Whole updates, headless: the engine against the device simulator through the
// in-process MIDI ports. Small limits make the time-outs take milliseconds.
#include "SimulatedUpdate.h"
#include "SimulatorConfigs.h"
#include "SysExUpdaterTestPeer.h"

#include "DeviceFirmData.h"

#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace
{
using K = CommandKind;

//==============================================================================
TEST (CompleteUpdate, WritesEveryImageAtItsRegionAndReportsCompletion)
{
    SimulatedUpdate update ({});
    update.run();

    auto& device = update.ports.getDevice();
    EXPECT_TRUE (device.finished());
    EXPECT_TRUE (device.getProtocolErrors().isEmpty()) << device.getProtocolErrors().joinIntoString ("\n");
    EXPECT_EQ (device.romMismatch (update.images.inLoadOrder()), juce::String());

    const auto boxes = update.listener.getBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_FALSE (boxes[0].isError);
    EXPECT_EQ (boxes[0].message, "Firmware update completed!");

    const auto progress = update.listener.getProgress();
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), std::make_pair (update.images.total(), update.images.total()));
    EXPECT_EQ (update.session.getWrittenBytes(), update.images.total());
    EXPECT_EQ (update.listener.getEndedCount(), 1);
}

// The six ROM operations in their order, each write as packets of 4096 bytes
// but the last, at consecutive addresses, then the finish command.
TEST (CompleteUpdate, SendsOperationsInOrderAndSplitsImagesIntoFullPackets)
{
    SimulatedUpdate update ({});
    update.run();
    const auto commands = update.commands();

    struct Step { K kind; juce::uint32 address; juce::uint32 length; };
    std::vector<Step> expected { { K::identityRequest, 0, 0 }, { K::enterUpdateMode, 0, 0 } };
    const auto erase = [&] (int address, int size) { expected.push_back ({ K::erase, (juce::uint32) address, (juce::uint32) size }); };
    const auto write = [&] (int address, const juce::MemoryBlock& image) {
        juce::uint32 offset = 0;
        do
        {
            const auto length = juce::jmin<juce::uint32> (4096, (juce::uint32) image.getSize() - offset);
            expected.push_back ({ K::codePacket, (juce::uint32) address + offset, length });
            offset += length;
        } while (offset < image.getSize());
    };
    erase (DeviceFirmData::getMainRomDataAddress(), DeviceFirmData::getMainRomDataSize());
    erase (DeviceFirmData::getMainInfoRomDataAddress(), DeviceFirmData::getMainInfoRomDataSize());
    write (DeviceFirmData::getMainInfoRomDataAddress(), update.images.mainInfo);
    erase (DeviceFirmData::getPresetRomDataAddress(), DeviceFirmData::getPresetRomDataSize());
    write (DeviceFirmData::getPresetRomDataAddress(), update.images.preset);
    write (DeviceFirmData::getMainRomDataAddress(), update.images.main);
    expected.push_back ({ K::finish, 0, 0 });

    ASSERT_EQ (commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("command " + std::to_string (i));
        EXPECT_EQ (commands[i].kind, expected[i].kind);
        EXPECT_EQ (commands[i].address, expected[i].address);
        EXPECT_EQ (commands[i].length, expected[i].length);
        EXPECT_EQ (commands[i].attempt, 0);
        if (commands[i].kind != K::identityRequest)
        {
            EXPECT_EQ (commands[i].modelByte, 0x4B);
        }
    }
}

TEST (CompleteUpdate, SmallAndEmptyImagesSplitAsTheTransferRulesSay)
{
    Images images;
    images.preset.setSize (10000, true);
    images.preset.fillWith (0x5A);
    images.main.reset(); // an empty image still sends one packet, with no data
    SimulatedUpdate update ({}, fastLimits, images);
    update.run();

    std::vector<std::pair<juce::uint32, juce::uint32>> presetPackets, mainPackets;
    for (const auto& c : update.commands())
    {
        if (c.kind != K::codePacket)
            continue;
        if (c.address >= 0x23000 && c.address < 0x40000)
            presetPackets.emplace_back (c.address, c.length);
        else if (c.address >= 0x40000 && c.address < 0xDF000)
            mainPackets.emplace_back (c.address, c.length);
    }

    using P = std::pair<juce::uint32, juce::uint32>;
    EXPECT_EQ (presetPackets, (std::vector<P> { { 0x23000, 4096 }, { 0x24000, 4096 }, { 0x25000, 1808 } }));
    EXPECT_EQ (mainPackets, (std::vector<P> { { 0x40000, 0 } }));
    EXPECT_TRUE (update.ports.getDevice().finished());
}

TEST (CompleteUpdate, IgnoresUnrelatedTrafficAndSlowReplies)
{
    DeviceSimulatorConfig config;
    config.unrelatedMidi = true;
    config.replyDelayMs = 2;
    config.identityEntry = 1;
    SimulatedUpdate update (config, { 2000, 200, 0.0 });
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    EXPECT_TRUE (update.ports.getDevice().finished());
}

//==============================================================================
// Every way out of the update sequence: its message, and nothing sent after it.
struct WayOut
{
    const char* name;
    DeviceSimulatorConfig config;
    const char* message;
    std::vector<K> conversation; // the whole conversation, when it is short
    K lastCommand;               // the last command the device received
    bool firmwareIncomplete;     // an erase went out and the update did not complete
};

const auto eraseMain = CommandMatch::eraseOf (0x40000);
const std::vector<K> identityOnly { K::identityRequest };
const std::vector<K> upToUpdateMode { K::identityRequest, K::enterUpdateMode };
const std::vector<K> upToFirstErase { K::identityRequest, K::enterUpdateMode, K::erase };
const std::vector<K> longConversation {};

class WaysOut : public ::testing::TestWithParam<WayOut>
{
};

TEST_P (WaysOut, ShowOneMessageAndSendNothingAfter)
{
    const auto& c = GetParam();
    SimulatedUpdate update (c.config);
    std::optional<bool> incompleteAsTheBoxShows;
    update.listener.onBox = [&] { incompleteAsTheBoxShows = update.session.leftFirmwareIncomplete(); };
    update.run();

    // Known as the box is shown (the window records it then), and after.
    EXPECT_EQ (incompleteAsTheBoxShows, std::optional<bool> (c.firmwareIncomplete));
    EXPECT_EQ (update.session.leftFirmwareIncomplete(), c.firmwareIncomplete);

    const auto boxes = update.listener.getBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, c.message);
    EXPECT_EQ (boxes[0].isError, juce::String (c.message) != "Firmware update completed!");
    EXPECT_EQ (update.listener.getEndedCount(), 1);

    const auto kinds = update.kinds();
    ASSERT_FALSE (kinds.empty());
    EXPECT_EQ (kinds.back(), c.lastCommand);
    if (! c.conversation.empty())
    {
        EXPECT_EQ (kinds, c.conversation);
    }
    if (c.lastCommand != K::finish)
    {
        EXPECT_EQ (std::count (kinds.begin(), kinds.end(), K::finish), 0);
    }
}

const WayOut waysOut[] = {
    { "IdentityTimeOut", silentFor (CommandMatch::commandsOf (K::identityRequest)), "Time out error(1)", identityOnly, K::identityRequest, false },
    { "IllegalDevice", foreignDevice(), "Illegal device connected.", identityOnly, K::identityRequest, false },
    { "UpdateModeTimeOut", silentFor (CommandMatch::commandsOf (K::enterUpdateMode)), "Time out error(2)", upToUpdateMode, K::enterUpdateMode, false },
    { "UpdateModeStatus11", injected (CommandMatch::commandsOf (K::enterUpdateMode), 11), "Please use the firmware update mode.", upToUpdateMode, K::enterUpdateMode, false },
    { "UpdateModeStatus255", injected (CommandMatch::commandsOf (K::enterUpdateMode), 255), "Transfer error occurred.", upToUpdateMode, K::enterUpdateMode, false },
    { "UpdateModeStatus1", injected (CommandMatch::commandsOf (K::enterUpdateMode), 1), "Transfer error occurred.", upToUpdateMode, K::enterUpdateMode, false },
    { "EraseTimeOut", silentFor (eraseMain), "Time out error(3)", upToFirstErase, K::erase, true },
    { "EraseStatus11", injected (eraseMain, 11), "Transfer error occurred.", upToFirstErase, K::erase, true },
    { "EraseStatus255", injected (eraseMain, 255), "Transfer error occurred.", upToFirstErase, K::erase, true },
    { "PacketSevenTimeOuts", silentFor (CommandMatch::packet (3)), "Time out error(4)", longConversation, K::codePacket, true },
    { "PacketStatus255", injected (CommandMatch::packet (3), 255), "Transfer error occurred.", longConversation, K::codePacket, true },
    { "PacketStatus11", injected (CommandMatch::packet (3), 11), "Transfer error occurred.", longConversation, K::codePacket, true },
    { "FinishTimeOut", silentFor (CommandMatch::commandsOf (K::finish)), "Time out error(5)", longConversation, K::finish, true },
    { "FinishStatus11", injected (CommandMatch::commandsOf (K::finish), 11), "Transfer error occurred.", longConversation, K::finish, true },
    { "FinishStatus255", injected (CommandMatch::commandsOf (K::finish), 255), "Transfer error occurred.", longConversation, K::finish, true },
    { "Success", {}, "Firmware update completed!", longConversation, K::finish, false },
};

INSTANTIATE_TEST_SUITE_P (Sequence, WaysOut, ::testing::ValuesIn (waysOut),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WaysOutDetail, FailedPacketIsTheLastCommandAndNoFinishFollows)
{
    SimulatedUpdate update (injected (CommandMatch::packet (3), 255));
    update.run();
    const auto commands = update.commands();
    ASSERT_FALSE (commands.empty());
    EXPECT_EQ (commands.back().packetIndex, 3);
    EXPECT_EQ (commands.back().attempt, 0); // an error status is never retried
}

TEST (WaysOutDetail, FinishFailuresComeAfterTheWholeWrite)
{
    for (const auto& config : { silentFor (CommandMatch::commandsOf (K::finish)),
                                injected (CommandMatch::commandsOf (K::finish), 11) })
    {
        SimulatedUpdate update (config);
        update.run();
        const auto kinds = update.kinds();
        ASSERT_FALSE (kinds.empty());
        EXPECT_EQ (kinds.back(), K::finish);
        EXPECT_EQ (std::count (kinds.begin(), kinds.end(), K::finish), 1);
        EXPECT_EQ (update.session.getWrittenBytes(), update.images.total());
    }
}

//==============================================================================
std::vector<ReceivedCommand> sendsOfPacket (const std::vector<ReceivedCommand>& commands, int index)
{
    std::vector<ReceivedCommand> result;
    for (const auto& c : commands)
        if (c.kind == K::codePacket && c.packetIndex == index)
            result.push_back (c);
    return result;
}

TEST (Retries, PacketWhoseFirstSixRepliesAreDroppedIsSentSevenTimesAndUpdateCompletes)
{
    SimulatedUpdate update (droppedFor (5, 6));
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    const auto sends = sendsOfPacket (update.commands(), 5);
    ASSERT_EQ (sends.size(), 7u);
    for (size_t i = 0; i < sends.size(); ++i)
        EXPECT_EQ (sends[i].attempt, (int) i);
    EXPECT_EQ (update.ports.getDevice().romMismatch (update.images.inLoadOrder()), juce::String());
}

TEST (Retries, SeventhTimeOutEndsTheWrite)
{
    SimulatedUpdate update (droppedFor (5, 7));
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Time out error(4)" });
    const auto commands = update.commands();
    EXPECT_EQ (sendsOfPacket (commands, 5).size(), 7u);
    EXPECT_EQ (commands.back().packetIndex, 5);
    EXPECT_EQ (SysExUpdaterTestPeer (update.session).result(), -1);
}

// The attempts a packet gets are the limits' to set: a packet left unanswered
// as often as it may be sent ends the update with its time-out after exactly
// that many copies; one more attempt, and the last copy is answered and the
// update completes.
TEST (Retries, APacketIsSentAsOftenAsTheLimitsAllowAndNoMore)
{
    constexpr int packet = 2;
    const struct
    {
        int attempts;
        int unansweredSends;
        Outcome outcome;
        size_t copies;
    } cases[] = {
        { 3, 3, Outcome::packetTimedOut, 3 },
        { 4, 3, Outcome::completed, 4 },
        { 1, 1, Outcome::packetTimedOut, 1 },
        { 2, 1, Outcome::completed, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.attempts) + " attempts, " + std::to_string (c.unansweredSends) + " unanswered");
        UpdateLimits limits = fastLimits;
        limits.packetAttempts = c.attempts;
        SimulatedUpdate update (droppedFor (packet, c.unansweredSends), limits, smallImages());

        EXPECT_EQ (update.run(), c.outcome);
        EXPECT_EQ (update.messages(), std::vector<juce::String> { outcomeText (c.outcome) });
        EXPECT_EQ (sendsOfPacket (update.commands(), packet).size(), c.copies);
        if (c.outcome == Outcome::completed)
            EXPECT_EQ (update.ports.getDevice().romMismatch (update.images.inLoadOrder()), juce::String());
        else
            EXPECT_EQ (update.commands().back().packetIndex, packet);
    }
}

// The events a machine-readable report shows besides the progress: the
// identity that answered, each erase acknowledged, each packet sent again and why.
TEST (Retries, TheListenerHearsOfTheIdentityEachEraseAndEachResendInOrder)
{
    const std::vector<juce::String> identityAndErases { "identity entry 0", "erased 40000, 651264 bytes",
                                                        "erased df000, 4096 bytes", "erased 23000, 118784 bytes" };
    DeviceSimulatorConfig lostReplies;
    // Packet 2 (0x024000) answered at its third send; two replies never come,
    // so the last packet (Main's second, 0x041000) is sent once more at the end.
    lostReplies.droppedReplies.push_back ({ 2, 2 });
    auto withResends = identityAndErases;
    withResends.insert (withResends.end(), { "resent 24000 attempt 2 (no reply)", "resent 24000 attempt 3 (no reply)",
                                             "resent 41000 attempt 1 (answers may run behind)" });
    const struct
    {
        const char* name;
        DeviceSimulatorConfig config;
        std::vector<juce::String> events;
    } cases[] = {
        { "every reply comes", {}, identityAndErases },
        { "replies lost", lostReplies, withResends },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimulatedUpdate update (c.config, fastLimits, smallImages());
        update.run();
        EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
        EXPECT_EQ (update.listener.getEvents(), c.events);
    }
}

// A reply held back until the next message arrives: the packet times out, is
// sent again, and the held reply plus the new one both answer the same packet.
TEST (Retries, LateReplyToAPacketIsAbsorbedByTheRetry)
{
    SimulatedUpdate update (lateFor (CommandMatch::packet (2)));
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    EXPECT_EQ (sendsOfPacket (update.commands(), 2).size(), 2u);
    EXPECT_TRUE (update.ports.getDevice().getProtocolErrors().isEmpty());
}

//==============================================================================
int codePacketsReceived (const std::vector<ReceivedCommand>& commands)
{
    return (int) std::count_if (commands.begin(), commands.end(), [] (auto& c) { return c.kind == K::codePacket; });
}

// A cable ten times faster than a DIN cable, with limits scaled to match: a
// full packet needs 150 ms to cross it, more than the bare packet limit of
// 100 ms, and the allowance for the message's time on the wire covers it.
TEST (SlowLink, PacketsThatTakeLongerThanTheBareLimitToArriveAreSentOnceAndTheUpdateCompletes)
{
    DeviceSimulatorConfig config;
    config.baud = tenTimesDin;
    SimulatedUpdate update (config, { 3000, 100, UpdateLimits::productWireMsPerByte / 10 }, smallImages());
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    const auto commands = update.commands();
    EXPECT_EQ (codePacketsReceived (commands), 1 + 3 + 2);
    for (const auto& command : commands)
        EXPECT_EQ (command.attempt, 0) << "packet " << command.packetIndex << " was sent again";
    EXPECT_EQ (update.ports.getDevice().romMismatch (update.images.inLoadOrder()),
               juce::String());
}

// Replies that come late, or twice, after a packet was sent again: whatever the
// update ends with, it never claims success for a device that did not receive
// the finish command and every image, and the device sees no protocol error.
struct LateReplyCase
{
    const char* name;
    DeviceSimulatorConfig config;
};

// The packet limit is 50 ms: every packet is sent twice.
DeviceSimulatorConfig repliesSlowerThanThePacketLimit()
{
    return withReplyDelay (70);
}

class LateReplies : public ::testing::TestWithParam<LateReplyCase>
{
};

TEST_P (LateReplies, NeverAdvanceTheUpdateIntoAFalseSuccess)
{
    SimulatedUpdate update (GetParam().config, fastLimits, smallImages());
    update.run();

    auto& device = update.ports.getDevice();
    EXPECT_TRUE (device.getProtocolErrors().isEmpty()) << device.getProtocolErrors().joinIntoString ("\n");
    ASSERT_EQ (update.messages().size(), 1u);
    if (update.messages()[0] == "Firmware update completed!")
    {
        EXPECT_TRUE (device.finished());
        EXPECT_EQ (device.romMismatch (update.images.inLoadOrder()), juce::String());
    }
    else
    {
        EXPECT_FALSE (device.finished());
    }
}

const LateReplyCase lateReplyCases[] = {
    { "OnePacketsReplyHeldUntilTheNextMessage", lateFor (CommandMatch::packet (2)) },
    { "EveryPacketsReplyHeldUntilTheNextMessage", lateFor (CommandMatch::commandsOf (K::codePacket)) },
    { "LastPacketsReplyHeldUntilTheNextMessage", lateFor (CommandMatch::packet (5)) },
    { "FirstReplyOfAPacketDropped", droppedFor (1, 1) },
    { "SixRepliesOfTheLastPacketDropped", droppedFor (5, 6) },
    { "EveryReplySlowerThanThePacketLimit", repliesSlowerThanThePacketLimit() },
};

INSTANTIATE_TEST_SUITE_P (Faults, LateReplies, ::testing::ValuesIn (lateReplyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Replies that come late only because the device is slow: the copy's reply is
// waited for, so every later message is answered by its own reply, and each
// packet is sent twice at most.
TEST (LateRepliesDetail, SlowRepliesAreAllAccountedForBeforeTheNextMessage)
{
    SimulatedUpdate update (repliesSlowerThanThePacketLimit(), fastLimits, smallImages());
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    for (const auto& command : update.commands())
        EXPECT_LE (command.attempt, 1) << "packet " << command.packetIndex;
}

// A refusal that comes late, after the packet was sent again, is still the
// packet's answer: the finish command is never sent after a refused packet,
// whatever reply to an earlier copy comes first.
TEST (LateRepliesDetail, ALateRefusalOfTheLastPacketIsNeverOvertakenByTheFinishCommand)
{
    auto config = repliesSlowerThanThePacketLimit();
    config.injectedStatusFor = CommandMatch::packet (5);
    config.injectedStatus = 255;
    SimulatedUpdate update (config, fastLimits, smallImages());
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Transfer error occurred." });
    const auto kinds = update.kinds();
    EXPECT_EQ (std::count (kinds.begin(), kinds.end(), K::finish), 0);
    EXPECT_FALSE (update.ports.getDevice().finished());
}

// The next packet is not sent while a reply to an earlier copy may still come:
// with every reply of the last packet's first copy dropped, the finish command
// follows only after the wait for it has run out. As a reply went missing, the
// last packet is sent once more before the finish, in case the answers run
// behind: three sends in all.
TEST (LateRepliesDetail, FinishWaitsUntilTheMissingReplyCanNoLongerCome)
{
    SimulatedUpdate update (droppedFor (5, 1), fastLimits, smallImages());
    update.run();
    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Firmware update completed!" });
    EXPECT_EQ (sendsOfPacket (update.commands(), 5).size(), 3u);
    EXPECT_EQ (update.kinds().back(), K::finish);
}

//==============================================================================
// A device that answers every message with the same reply: it gets no further
// than the first request that reply does not answer.
class FixedReplyDevice
{
public:
    explicit FixedReplyDevice (juce::MidiMessage r) : reply (std::move (r)) {}
    ~FixedReplyDevice() { join(); }

    // Opens the session on this device; its input stops once the last answer is in.
    void connect (UpdateSession& session)
    {
        session.open ([this] (MidiReceiver& receiver) { return std::make_unique<Input> (*this, receiver); },
                      std::make_unique<Output> (*this));
    }

    void join()
    {
        if (answering.joinable())
            answering.join();
    }

    std::vector<K> received;

private:
    struct Input : MidiInputPort
    {
        Input (FixedReplyDevice& d, MidiReceiver& r) : device (d) { device.answerTo = { this, &r }; }
        void start() override {}
        void stop() override { device.join(); }
        FixedReplyDevice& device;
    };

    struct Output : MidiOutputPort
    {
        explicit Output (FixedReplyDevice& d) : device (d) {}
        void sendMessageNow (const juce::MidiMessage& message) override { device.receive (message); }
        FixedReplyDevice& device;
    };

    void receive (const juce::MidiMessage& message)
    {
        join();
        received.push_back (message.getSysExData()[0] == 0x7E ? K::identityRequest
                                                              : message.getSysExData()[3] == 0x01 ? K::enterUpdateMode
                                                                                                  : K::unknown);
        answering = std::thread ([this] { answerTo.second->handleIncomingMidiMessage (answerTo.first, reply); });
    }

    juce::MidiMessage reply;
    std::pair<MidiInputPort*, MidiReceiver*> answerTo {};
    std::thread answering;
};

struct FixedReplyCase
{
    const char* name;
    juce::MidiMessage reply;
    const char* message;
    std::vector<K> received;
};

void PrintTo (const FixedReplyCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class FixedReply : public ::testing::TestWithParam<FixedReplyCase>
{
};

TEST_P (FixedReply, AnswersNothingButWhatItIsTheReplyTo)
{
    RecordingListener listener;
    Images images;
    const FirmwareImageSet imageSet (images.inLoadOrder());
    FixedReplyDevice device (GetParam().reply);
    UpdateSession session (listener, [] { return false; }, fastLimits);
    session.setImages (imageSet);
    device.connect (session);
    session.run();
    device.join();

    const auto boxes = listener.getBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, GetParam().message);
    EXPECT_EQ (device.received, GetParam().received);
    EXPECT_EQ (session.getWrittenBytes(), 0);
}

const FixedReplyCase fixedReplyCases[] = {
    { "IdentityReplyToEverything", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 1, 0, 0, 0 }),
      "Time out error(2)", { K::identityRequest, K::enterUpdateMode } },
    { "StatusReplyOfModelByteZeroToEverything", sysEx ({ 0x7D, 0x00, 0x00, 0x00, 0x00 }), "Time out error(1)",
      { K::identityRequest } },
};

INSTANTIATE_TEST_SUITE_P (Devices, FixedReply, ::testing::ValuesIn (fixedReplyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The device goes away during the update, unplugged once a number of bytes
// has been written: the time-out of the next message names it, at once.
struct DeviceGoneCase
{
    const char* name;
    int unpluggedAfterBytes;
    const char* message;
    CommandKind lastReceived;
};

class DeviceGone : public ::testing::TestWithParam<DeviceGoneCase>
{
};

TEST_P (DeviceGone, TimeOutOfAnUnpluggedDeviceSaysItWasDisconnected)
{
    SimulatedUpdate update ({});
    update.listener.onProgress = [&] (int written) {
        if (written == GetParam().unpluggedAfterBytes)
            update.ports.unplug();
    };
    update.run();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { GetParam().message });
    EXPECT_EQ (update.kinds().back(), GetParam().lastReceived);
}

const DeviceGoneCase deviceGoneCases[] = {
    { "BeforeTheEraseOfPreset", 4096, "Device disconnected.", K::codePacket },
    { "BetweenPackets", 2 * 4096 + 4096, "Device disconnected.", K::codePacket },
};

INSTANTIATE_TEST_SUITE_P (Update, DeviceGone, ::testing::ValuesIn (deviceGoneCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (DeviceGoneDetail, ASilentDeviceThatIsStillListedKeepsItsTimeOutMessage)
{
    SimulatedUpdate update (silentFor (CommandMatch::packet (2)));
    update.run();
    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Time out error(4)" });
    EXPECT_EQ (sendsOfPacket (update.commands(), 2).size(), 7u);
}

//==============================================================================
// A stop request (the window closing) during each kind of wait, with the
// product's own time limits. It comes at the moment the device takes in the
// command, which it leaves unanswered or answers at once: the update ends
// there, silently and as cancelled, however the answer and the stop meet, and
// nothing more is sent.
struct StopCase
{
    const char* name;
    CommandMatch stopOn;
    bool answered; // the device answers the command the stop comes with
    bool firmwareIncomplete; // a stop once an erase went out leaves the unit incomplete
};

class StopDuringWait : public ::testing::TestWithParam<StopCase>
{
};

TEST_P (StopDuringWait, EndsAsCancelledWithoutBoxOrFurtherCommand)
{
    const auto& c = GetParam();
    SimulatedUpdate update (c.answered ? DeviceSimulatorConfig {} : silentFor (c.stopOn), UpdateLimits {});
    size_t sentBeforeStop = 0;
    update.stopWhen = [&] {
        const auto received = update.commands();
        if (sentBeforeStop == 0 && ! received.empty() && c.stopOn.matches (received.back()))
            sentBeforeStop = received.size();
        return sentBeforeStop > 0;
    };
    const auto started = update.clock.now();

    EXPECT_EQ (update.run(), Outcome::cancelled);
    EXPECT_TRUE (update.listener.getBoxes().empty());
    EXPECT_EQ (update.session.leftFirmwareIncomplete(), c.firmwareIncomplete);
    EXPECT_GT (sentBeforeStop, 0u);
    EXPECT_EQ (update.commands().size(), sentBeforeStop);
    EXPECT_EQ (update.listener.getEndedCount(), 1);
    // At once: no time limit ran out first.
    EXPECT_LT (update.clock.now() - started, std::chrono::seconds (1));
}

const StopCase stopCases[] = {
    { "Identity", CommandMatch::commandsOf (K::identityRequest), false, false },
    { "UpdateMode", CommandMatch::commandsOf (K::enterUpdateMode), false, false },
    { "FirstErase", CommandMatch::eraseOf (0x40000), false, true },
    { "Erase", CommandMatch::eraseOf (0xDF000), false, true },
    { "Packet", CommandMatch::packet (1), false, true },
    { "Finish", CommandMatch::commandsOf (K::finish), false, true },
    { "EraseAnsweredAsTheStopComes", CommandMatch::eraseOf (0xDF000), true, true },
    { "PacketAnsweredAsTheStopComes", CommandMatch::packet (1), true, true },
    { "FinishAnsweredAsTheStopComes", CommandMatch::commandsOf (K::finish), true, true },
};

INSTANTIATE_TEST_SUITE_P (Waits, StopDuringWait, ::testing::ValuesIn (stopCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The wait for late replies after a re-sent packet ends on a stop request like
// any other: the packet's first reply is dropped, so its second copy is
// answered and the update then waits up to 600 ms for the first copy's reply.
// The stop comes 50 ms into that wait.
TEST (StopDuringWaitForLateReplies, EndsAtTheStopAndSendsNothingMore)
{
    SimulatedUpdate update (droppedFor (1, 1), { 200, 300, 0.0 });
    std::optional<WaitClock::TimePoint> stopAt;
    size_t sentBeforeStop = 0;
    update.stopWhen = [&] {
        if (! stopAt.has_value() && sendsOfPacket (update.commands(), 1).size() == 2)
        {
            stopAt = update.clock.now() + std::chrono::milliseconds (50);
            update.clock.schedule (*stopAt, [&] {
                sentBeforeStop = update.commands().size();
                update.stopRequested = true;
            });
        }
        return false;
    };

    EXPECT_EQ (update.run(), Outcome::cancelled);
    ASSERT_TRUE (stopAt.has_value());
    EXPECT_EQ (update.clock.now(), *stopAt);
    EXPECT_TRUE (update.listener.getBoxes().empty());
    EXPECT_EQ (update.commands().size(), sentBeforeStop);
}

TEST (StopBeforeStart, SendsNothingAndStillEnds)
{
    SimulatedUpdate update ({});
    update.stopRequested = true;
    update.run();
    EXPECT_TRUE (update.commands().empty());
    EXPECT_TRUE (update.listener.getBoxes().empty());
    EXPECT_EQ (update.listener.getEndedCount(), 1);
}

//==============================================================================
// The cable check: the identity request and nothing else, whatever answers it.
TEST (Identify, SendsOnlyTheIdentityRequestAndTellsWhatAnswered)
{
    DeviceSimulatorConfig secondEntry, foreign, silent;
    secondEntry.identityEntry = 1;
    foreign.identityEntry = -1;
    silent.silentFor = CommandMatch::commandsOf (K::identityRequest);

    using Messages = std::vector<juce::String>;
    using Bytes = std::vector<juce::uint8>;
    const Bytes simulatorRevision { 0x01, 0x01, 0x00, 0x00 };
    const struct
    {
        const char* name;
        DeviceSimulatorConfig config;
        bool supported;
        Messages messages;
        bool answered;
        int tableEntry;
        std::array<juce::uint8, 4> identity;
        Bytes revision;
    } cases[] = {
        { "the first entry", {}, true, {}, true, 0, { 0x4B, 0x37, 0x01, 0x00 }, simulatorRevision },
        { "the second entry", secondEntry, true, {}, true, 1, { 0x4B, 0x37, 0x02, 0x00 }, simulatorRevision },
        { "a foreign identity", foreign, false, { "Illegal device connected." }, true, -1, { 0x4B, 0x37, 0x7F, 0x00 },
          simulatorRevision },
        { "no answer", silent, false, { "Time out error(1)" }, false, -1, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimulatedUpdate update (c.config);

        EXPECT_EQ (update.session.identify() == Outcome::supportedDevice, c.supported);

        EXPECT_EQ (update.kinds(), std::vector<K> { K::identityRequest });
        EXPECT_EQ (update.messages(), c.messages);
        EXPECT_EQ (update.listener.getEndedCount(), 1);
        const auto reply = update.session.getIdentityReply();
        EXPECT_EQ (reply.received, c.answered);
        EXPECT_EQ (reply.tableEntry, c.tableEntry);
        EXPECT_EQ (reply.identity, c.identity);
        EXPECT_EQ (reply.softwareRevision, c.revision);
    }
}

//==============================================================================
TEST (RomProcessList, HoldsSixOperationsInUpdateOrder)
{
    SimulatedUpdate update ({});
    SysExUpdaterTestPeer peer (update.session);
    peer.buildRomOperations();
    peer.buildRomOperations(); // rebuilt, not appended
    const auto& list = peer.romOperations();

    struct Expected { int process; unsigned int address, size; const juce::MemoryBlock* image; };
    const Expected expected[] = {
        { 0, 0x40000, 0x9F000, nullptr },
        { 0, 0xDF000, 0x1000, nullptr },
        { 1, 0xDF000, 0x1000, &update.imageSet.get (FirmwareImage::mainInfo) },
        { 0, 0x23000, 0x1D000, nullptr },
        { 1, 0x23000, 0x1D000, &update.imageSet.get (FirmwareImage::preset) },
        { 1, 0x40000, 0x9F000, &update.imageSet.get (FirmwareImage::main) },
    };
    ASSERT_EQ (list.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto& op = list.getReference (i);
        EXPECT_EQ (op.process, expected[i].process);
        EXPECT_EQ (op.address, expected[i].address);
        EXPECT_EQ (op.size, expected[i].size);
        EXPECT_EQ (op.data, expected[i].image ? expected[i].image->getData() : nullptr);
        EXPECT_EQ (op.dataLength, expected[i].image ? expected[i].image->getSize() : 0u);
    }
}
} // namespace

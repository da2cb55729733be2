// The reply handler: which incoming messages fill the mailbox, and how. Each
// message arrives while the engine waits for the answer to a request it sent.
// The describer behind --log reads every one of these messages as the handler does.
#include "CommandText.h"
#include "EngineTestSupport.h"
#include "SysExUpdaterTestPeer.h"
#include "SysExMessages.h"

#include <gtest/gtest.h>
#include <array>
#include <thread>
#include <vector>

namespace
{
constexpr int model = 0x4B; // model byte of both device table entries

// What the engine sent and now waits to have answered.
enum class Waiting
{
    identityRequest,
    command
};

// An output whose device answers every message with `reply`, from a thread of
// its own as a receive thread would.
class AnsweringOutput : public MidiOutputPort
{
public:
    AnsweringOutput (SysExUpdater& e, juce::MidiMessage r) : engine (e), reply (std::move (r)) {}
    ~AnsweringOutput() override
    {
        if (receiver.joinable())
            receiver.join();
    }

    void sendMessageNow (const juce::MidiMessage&) override
    {
        if (receiver.joinable())
            receiver.join();
        receiver = std::thread ([this] { engine.handleIncomingMidiMessage (reply); });
    }

    SysExUpdater& engine;
    juce::MidiMessage reply;
    std::thread receiver;
};

// Sends the request and waits for the answer. An ignored reply leaves the
// mailbox armed and the exchange times out, so that wait is short; a reply
// that is taken ends it at once, however late a busy machine delivers it.
constexpr int ignoredReplyLimitMs = 20;
constexpr int takenReplyLimitMs = 10000;

bool exchange (SysExUpdater& engine, Waiting waiting, int limitMs)
{
    SysExUpdaterTestPeer peer (engine);
    if (waiting == Waiting::identityRequest)
        return peer.exchange (exd_id, sizeof (exd_id), limitMs);
    juce::uint8 finish[SysExCommand::simpleCommandSize];
    const int length = createSimpleCommand (finish, exd_processed, (juce::uint8) peer.model());
    return peer.exchange (finish, length, limitMs);
}

constexpr UpdateLimits noWireAllowance { 20, 20, 0.0 };

struct HandlerCase
{
    std::string name;
    int modelBefore;
    Waiting waiting;
    juce::MidiMessage message;
    int expectedStatus;
    int expectedModel;
};

void PrintTo (const HandlerCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class ReplyHandler : public ::testing::TestWithParam<HandlerCase>
{
};

TEST_P (ReplyHandler, FillsMailboxOnlyForRepliesItRecognises)
{
    const auto& c = GetParam();
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; }, noWireAllowance);
    AnsweringOutput output (engine, c.message);
    engine.setOutput (&output);
    SysExUpdaterTestPeer peer (engine);
    peer.setModel (c.modelBefore);

    const bool taken = c.expectedStatus != -1;
    EXPECT_EQ (exchange (engine, c.waiting, taken ? takenReplyLimitMs : ignoredReplyLimitMs), taken);

    EXPECT_EQ (peer.status(), c.expectedStatus);
    EXPECT_EQ (peer.model(), c.expectedModel);
}

constexpr auto identity = Waiting::identityRequest;
constexpr auto command = Waiting::command;

const HandlerCase fixedCases[] = {
    { "identity_entry0", 0, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 1, 0, 0, 0 }), 0, model },
    { "identity_entry1", 0, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00, 1, 0, 0, 0 }), 0, model },
    { "identity_any_device_and_maker_byte", 0, identity, sysEx ({ 0x7E, 0x05, 0x06, 0x02, 0x41, 0x4B, 0x37, 0x01, 0x00 }), 0, model },
    { "identity_unknown_member_is_illegal", 0x22, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x03, 0x00 }), 100, 0x22 },
    { "identity_other_family_is_illegal", 0, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x10, 0x00, 0x01, 0x00 }), 100, 0 },
    { "identity_without_its_identity", 0, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37 }), -1, 0 },
    // Its closing F7 is no identity byte: too short a reply, not an unknown device.
    { "identity_missing_its_last_identity_byte", 0, identity, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01 }), -1, 0 },
    { "identity_cut_short_without_F7", 0, identity, rawMessage ({ 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 0x01 }), -1, 0 },
    { "identity_request_is_not_a_reply", 0, identity, sysEx ({ 0x7E, 0x00, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00 }), -1, 0 },
    { "status_ok", model, command, sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), 0, model },
    { "status_7F", model, command, sysEx ({ 0x7D, 0x00, model, 0x00, 0x7F }), 0x7F, model },
    { "status_255", model, command, rawMessage ({ 0xF0, 0x7D, 0x00, model, 0x00, 0xFF, 0xF7 }), 255, model },
    { "status_cut_short_without_F7", model, command, rawMessage ({ 0xF0, 0x7D, 0x00, model, 0x00, 0x0B }), -1, model },
    // A refusal with 255 as it crosses a wire: FF taken out as a real-time byte, F7 in its place.
    { "status_255_from_a_wire_reads_as_F7", model, command, rawMessage ({ 0xF0, 0x7D, 0x00, model, 0x00, 0xF7 }), 0xF7, model },
    { "status_for_another_model", model, command, sysEx ({ 0x7D, 0x00, 0x4C, 0x00, 0x00 }), -1, model },
    { "status_nonzero_byte4", model, command, sysEx ({ 0x7D, 0x00, model, 0x01, 0x00 }), -1, model },
    // Our own command looped back (a MIDI thru, an echoing interface): its code stands where a reply has 00.
    { "finish_command_echoed", model, command, sysEx ({ 0x7D, 0x00, model, 0x04 }), -1, model },
    { "erase_command_echoed", model, command, sysEx ({ 0x7D, 0x00, model, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), -1, model },
    { "sysex_shorter_than_6_bytes", model, command, sysEx ({ 0x7D, 0x00, model }), -1, model },
    { "other_manufacturer", model, command, sysEx ({ 0x41, 0x00, model, 0x00, 0x00 }), -1, model },
    { "note_on", model, command, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), -1, model },
    { "clock", model, command, juce::MidiMessage::midiClock(), -1, model },
    { "active_sensing", model, command, rawMessage ({ 0xFE }), -1, model },
    // A reply counts only for what was asked.
    { "status_reply_does_not_answer_the_identity_request", 0, identity, sysEx ({ 0x7D, 0x00, 0x00, 0x00, 0x00 }), -1, 0 },
    { "status_reply_with_the_identity_model_does_not_answer_it", model, identity, sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), -1, model },
    { "identity_reply_does_not_answer_a_command", model, command, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00 }), -1, model },
    { "foreign_identity_reply_does_not_refuse_a_command", model, command, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x10, 0x00, 0x01, 0x00 }), -1, model },
};

// A status reply as units send it: byte 2 holds the unit's own SysEx device
// ID, which its owner may set, and some units add bytes after the status.
// Neither is examined: the status is byte 5. It is a refusal here, and what
// follows it zeros, so that a reader taking a later byte reads acceptance.
std::vector<HandlerCase> statusRepliesAsUnitsSendThem()
{
    std::vector<HandlerCase> cases;
    for (const juce::uint8 deviceId : { 0x00, 0x10, 0x7F })
        for (int bytesAfter = 0; bytesAfter <= 3; ++bytesAfter)
        {
            std::vector<juce::uint8> payload { 0x7D, deviceId, model, 0x00, 0x0B };
            payload.resize (payload.size() + (size_t) bytesAfter, 0x00);
            cases.push_back ({ "status_device_id_" + juce::String::toHexString (deviceId).paddedLeft ('0', 2).toUpperCase().toStdString()
                                   + "_with_" + std::to_string (bytesAfter) + "_bytes_after_it",
                               model, command, juce::MidiMessage::createSysExMessage (payload.data(), (int) payload.size()), 0x0B, model });
        }
    cases.push_back ({ "status_device_id_7F_without_its_status", model, command,
                       rawMessage ({ 0xF0, 0x7D, 0x7F, model, 0x00, 0xF7 }), 0xF7, model });
    cases.push_back ({ "status_device_id_7F_for_another_model", model, command,
                       sysEx ({ 0x7D, 0x7F, 0x4C, 0x00, 0x00, 0x01 }), -1, model });
    return cases;
}

const std::vector<HandlerCase> handlerCases = [] {
    std::vector<HandlerCase> cases (std::begin (fixedCases), std::end (fixedCases));
    const auto statusReplies = statusRepliesAsUnitsSendThem();
    cases.insert (cases.end(), statusReplies.begin(), statusReplies.end());
    return cases;
}();

INSTANTIATE_TEST_SUITE_P (Messages, ReplyHandler, ::testing::ValuesIn (handlerCases),
                          [] (const auto& info) { return info.param.name; });

// An output whose device answers every message with `reply` before the send
// returns, so that an exchange with no time to wait still takes it.
class InstantlyAnsweringOutput : public MidiOutputPort
{
public:
    InstantlyAnsweringOutput (SysExUpdater& e, const juce::MidiMessage& r) : engine (e), reply (r) {}
    void sendMessageNow (const juce::MidiMessage&) override { engine.handleIncomingMidiMessage (reply); }

    SysExUpdater& engine;
    const juce::MidiMessage& reply;
};

// What the handler takes from a message when only its bytes decide: the
// statuses it stores while waiting for a command, tried with every model
// byte it may know, and whether it reads an identity while waiting for one.
struct HandlerReading
{
    std::vector<int> statuses; // one for each model byte that a status was stored with
    bool identityRead = false;
};

HandlerReading readByTheHandler (const juce::MidiMessage& message)
{
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; }, noWireAllowance);
    InstantlyAnsweringOutput output (engine, message);
    engine.setOutput (&output);
    SysExUpdaterTestPeer peer (engine);

    HandlerReading reading;
    for (int modelByte = 0; modelByte <= 0xFF; ++modelByte)
    {
        peer.setModel (modelByte);
        if (exchange (engine, command, 0))
            reading.statuses.push_back (peer.status());
    }
    peer.setModel (0);
    exchange (engine, identity, 0);
    reading.identityRead = engine.getIdentityReply().received;
    return reading;
}

// --log, --verbose and the simulator's --log name a message "status N"
// exactly when the handler, waiting for a command to the model byte the
// message carries, stores status N, and "identity reply" exactly when the
// handler, waiting for the identity, reads one from it.
TEST (ReplyHandlerAndDescriber, ReadEveryCaseAlike)
{
    for (const auto& c : handlerCases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = readByTheHandler (c.message);
        const auto words = describeMessage (c.message);

        ASSERT_LE (reading.statuses.size(), 1u) << "a status reply carries one model byte";
        ASSERT_FALSE (! reading.statuses.empty() && reading.identityRead);
        if (! reading.statuses.empty())
            EXPECT_EQ (words, describeDeviceReply (reading.statuses.front()));
        else if (reading.identityRead)
            EXPECT_EQ (words, describeDeviceReply (-1));
        else
            EXPECT_TRUE (words != describeDeviceReply (-1) && ! words.startsWith ("status ")) << words;
    }
}

// What an identity reply said is kept for the cable check: the entry it
// matched, its identity bytes and its software revision (bytes 10.. before F7).
TEST (ReplyHandlerIdentity, KeepsTheEntryTheIdentityAndTheRevisionBytes)
{
    using Bytes = std::vector<juce::uint8>;
    const struct
    {
        const char* name;
        juce::MidiMessage message;
        bool received;
        int entry;
        std::array<juce::uint8, 4> identity;
        Bytes revision;
    } cases[] = {
        { "entry 1 with four revision bytes", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00, 1, 2, 3, 4 }),
          true, 1, { 0x4B, 0x37, 0x02, 0x00 }, { 1, 2, 3, 4 } },
        { "no revision bytes", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00 }),
          true, 0, { 0x4B, 0x37, 0x01, 0x00 }, {} },
        { "an identity in no entry", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x10, 0x00, 0x01, 0x00, 0x05 }),
          true, -1, { 0x10, 0x00, 0x01, 0x00 }, { 5 } },
        { "cut short, without its F7", rawMessage ({ 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 0x09 }),
          false, -1, {}, {} },
        { "a status reply is no identity", sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), false, -1, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingListener listener;
        SysExUpdater engine (listener, [] { return false; }, noWireAllowance);
        AnsweringOutput output (engine, c.message);
        engine.setOutput (&output);

        exchange (engine, Waiting::identityRequest, c.received ? takenReplyLimitMs : ignoredReplyLimitMs);

        const auto reply = engine.getIdentityReply();
        EXPECT_EQ (reply.received, c.received);
        EXPECT_EQ (reply.tableEntry, c.entry);
        EXPECT_EQ (reply.identity, c.identity);
        EXPECT_EQ (reply.softwareRevision, c.revision);
    }
}

// The model byte and the identity reply are stored before the status: the
// update thread, which ends its wait when it sees status 0 after an identity
// reply, must see what belongs to it.
TEST (ReplyHandlerOrdering, WaiterThatSeesStatusZeroSeesTheModelByte)
{
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; });
    AnsweringOutput output (engine, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00 }));
    engine.setOutput (&output);
    SysExUpdaterTestPeer peer (engine);

    for (int round = 0; round < 200; ++round)
    {
        peer.setModel (0);
        ASSERT_TRUE (exchange (engine, Waiting::identityRequest, UpdateLimits::productCommandLimitMs));
        EXPECT_EQ (peer.status(), 0);
        EXPECT_EQ (peer.model(), model);
        EXPECT_EQ (engine.getIdentityReply().tableEntry, 1);
    }
}
} // namespace

// The reply handler: which incoming messages fill the mailbox, and how.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <array>
#include <thread>

namespace
{
constexpr int model = 0x4B; // model byte of both device table entries

// A message together with the model byte known before it and the mailbox contents expected after
// it.
struct HandlerCase
{
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char* name;
    // 0 while no identity reply has come in.
    int modelBefore;
    juce::MidiMessage message;
    // -1 where the message must leave the status alone, as the test sets that value beforehand.
    int expectedStatus;
    int expectedModel;
};

class ReplyHandler : public ::testing::TestWithParam<HandlerCase>
{
};

// Sets the mailbox by hand and passes one message straight to the handler on this thread, so no
// ports or waiting are involved.
TEST_P (ReplyHandler, FillsMailboxOnlyForRepliesItRecognises)
{
    const auto& c = GetParam();
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; });
    engine.deviceModelId = c.modelBefore;
    engine.replyStatus = -1;

    engine.handleIncomingMidiMessage (c.message);

    EXPECT_EQ (engine.replyStatus.load(), c.expectedStatus);
    EXPECT_EQ (engine.deviceModelId.load(), c.expectedModel);
}

// sysEx() takes the bytes between F0 and F7, rawMessage() the whole message. Counting F0 as byte
// 0, an identity reply has its identity in bytes 6 to 9 and needs 10 bytes: seven given bytes make
// 9 and are ignored. A status reply has the model in byte 3, zero in byte 4 and the status in byte
// 5; in the six-byte message that is the F7 itself, so 0xF7 is stored. An unknown identity stores
// status 100 and leaves the model byte as it was.
const HandlerCase handlerCases[] = {
    { "identity_entry0", 0, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 1, 0, 0, 0 }), 0, model },
    { "identity_entry1", 0, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00, 1, 0, 0, 0 }), 0, model },
    { "identity_any_device_and_maker_byte", 0, sysEx ({ 0x7E, 0x05, 0x06, 0x02, 0x41, 0x4B, 0x37, 0x01, 0x00 }), 0, model },
    { "identity_unknown_member_is_illegal", 0x22, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x03, 0x00 }), 100, 0x22 },
    { "identity_other_family_is_illegal", 0, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x10, 0x00, 0x01, 0x00 }), 100, 0 },
    { "identity_shorter_than_10_bytes", 0, sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37 }), -1, 0 },
    { "identity_request_is_not_a_reply", 0, sysEx ({ 0x7E, 0x00, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00 }), -1, 0 },
    { "status_ok", model, sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), 0, model },
    { "status_7F", model, sysEx ({ 0x7D, 0x00, model, 0x00, 0x7F }), 0x7F, model },
    { "status_255", model, rawMessage ({ 0xF0, 0x7D, 0x00, model, 0x00, 0xFF, 0xF7 }), 255, model },
    { "status_with_extra_bytes", model, sysEx ({ 0x7D, 0x11, model, 0x00, 0x0B, 0x01, 0x02 }), 11, model },
    { "six_byte_status_reply_takes_F7", model, rawMessage ({ 0xF0, 0x7D, 0x00, model, 0x00, 0xF7 }), 0xF7, model },
    { "status_for_another_model", model, sysEx ({ 0x7D, 0x00, 0x4C, 0x00, 0x00 }), -1, model },
    { "status_before_identity_other_model", 0, sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), -1, 0 },
    { "status_nonzero_byte4", model, sysEx ({ 0x7D, 0x00, model, 0x01, 0x00 }), -1, model },
    { "sysex_shorter_than_6_bytes", model, sysEx ({ 0x7D, 0x00, model }), -1, model },
    { "other_manufacturer", model, sysEx ({ 0x41, 0x00, model, 0x00, 0x00 }), -1, model },
    { "note_on", model, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), -1, model },
    { "clock", model, juce::MidiMessage::midiClock(), -1, model },
    { "active_sensing", model, rawMessage ({ 0xFE }), -1, model },
};

INSTANTIATE_TEST_SUITE_P (Messages, ReplyHandler, ::testing::ValuesIn (handlerCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// What an identity reply said is kept for the cable check: the entry it
// matched, its identity bytes and its software revision (bytes 10.. before F7).
TEST (ReplyHandlerIdentity, KeepsTheEntryTheIdentityAndTheRevisionBytes)
{
    using Bytes = std::vector<juce::uint8>;
    const struct
    {
        const char* name;
        juce::MidiMessage message;
        // True for an identity in no table entry as well: it was received, though not recognised.
        bool received;
        int entry;
        std::array<juce::uint8, 4> identity;
        // Bytes from 10 on, without a closing F7. If the F7 is missing, the last byte counts too,
        // so the 09 in byte 10 gives { 9 }.
        Bytes revision;
    } cases[] = {
        { "entry 1 with four revision bytes", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00, 1, 2, 3, 4 }),
          true, 1, { 0x4B, 0x37, 0x02, 0x00 }, { 1, 2, 3, 4 } },
        { "no revision bytes", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00 }),
          true, 0, { 0x4B, 0x37, 0x01, 0x00 }, {} },
        { "an identity in no entry", sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x10, 0x00, 0x01, 0x00, 0x05 }),
          true, -1, { 0x10, 0x00, 0x01, 0x00 }, { 5 } },
        { "no closing F7", rawMessage ({ 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x01, 0x00, 0x09 }),
          true, 0, { 0x4B, 0x37, 0x01, 0x00 }, { 9 } },
        { "a status reply is no identity", sysEx ({ 0x7D, 0x00, model, 0x00, 0x00 }), false, -1, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingListener listener;
        // A new engine for each case, or the status reply would still find the identity of the
        // case before.
        SysExUpdater engine (listener, [] { return false; });
        // With the model already known, the status reply is accepted as a status, which shows that
        // it leaves the identity untouched.
        engine.deviceModelId = model;

        engine.handleIncomingMidiMessage (c.message);

        const auto reply = engine.getIdentityReply();
        EXPECT_EQ (reply.received, c.received);
        EXPECT_EQ (reply.tableEntry, c.entry);
        EXPECT_EQ (reply.identity, c.identity);
        EXPECT_EQ (reply.softwareRevision, c.revision);
    }
}

// The model byte and the identity reply are stored before the status: a
// thread that sees status 0 after an identity reply must see what belongs to it.
TEST (ReplyHandlerOrdering, PollerThatSeesStatusZeroSeesTheModelByte)
{
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; });
    const auto identity = sysEx ({ 0x7E, 0x7F, 0x06, 0x02, 0x7D, 0x4B, 0x37, 0x02, 0x00 });

    // Repeated because a wrong order of the stores would show only under some timings.
    for (int round = 0; round < 200; ++round)
    {
        engine.deviceModelId = 0;
        // Reset before the thread starts, so that the loop below cannot end on the status of the
        // round before.
        engine.replyStatus = -1;
        std::thread receiver ([&] { engine.handleIncomingMidiMessage (identity); });
        while (engine.replyStatus.load() == -1)
            std::this_thread::yield();
        // Checked before join(), while the receiver may still be inside the handler: join() would
        // make its stores visible in any case and so hide a wrong order.
        EXPECT_EQ (engine.replyStatus.load(), 0);
        EXPECT_EQ (engine.deviceModelId.load(), model);
        EXPECT_EQ (engine.getIdentityReply().tableEntry, 1);
        receiver.join();
    }
}
} // namespace

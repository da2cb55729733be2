// The send-and-wait exchange: arming, polling, time-out and stop.
#include "EngineTestSupport.h"
#include "SysExUpdaterTestPeer.h"
#include "SysExMessages.h"

#include <gtest/gtest.h>
#include <atomic>

namespace
{
// An output whose "device" answers inside sendMessageNow, before the send has
// returned: the earliest a reply can possibly arrive.
class ImmediateReplyOutput : public MidiOutputPort
{
public:
    ImmediateReplyOutput (SysExUpdater& e, juce::MidiMessage r) : engine (e), reply (std::move (r)) {}

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        sent.add (message);
        engine.handleIncomingMidiMessage (reply);
    }

    SysExUpdater& engine;
    juce::MidiMessage reply;
    juce::Array<juce::MidiMessage> sent;
};

class SilentOutput : public MidiOutputPort
{
public:
    void sendMessageNow (const juce::MidiMessage&) override { ++sends; }
    int sends = 0;
};

// 30 s per command and 1 s per packet attempt, each plus the message's time on
// a 31,250-baud cable: 0.32 ms a byte, F0 and F7 included.
TEST (Exchange, ProductTimeLimitsAllowForTheMessageOnADinCable)
{
    const UpdateLimits product;
    EXPECT_EQ (product.commandLimitMs, 30000);
    EXPECT_EQ (product.packetLimitMs, 1000);
    EXPECT_DOUBLE_EQ (product.wireMsPerByte, 0.32);

    using std::chrono::microseconds;
    EXPECT_EQ (product.exchangeLimit (30000, 4), microseconds (30001920));
    EXPECT_EQ (product.exchangeLimit (1000, 4698), microseconds (2504000)); // a full code packet
}

TEST (Exchange, ReplyArrivingBeforeSendReturnsIsNotLost)
{
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; });
    SysExUpdaterTestPeer peer (engine);
    peer.setModel (0x4B);
    ImmediateReplyOutput output (engine, sysEx ({ 0x7D, 0x00, 0x4B, 0x00, 0x0B }));
    engine.setOutput (&output);

    // A limit of 1 ms would time out if the mailbox were armed after the send.
    EXPECT_TRUE (peer.exchange (exd_processed, 4, 1));
    EXPECT_EQ (peer.status(), 11);
    ASSERT_EQ (output.sent.size(), 1);
    const auto& wire = output.sent.getReference (0);
    EXPECT_EQ (wire.getRawDataSize(), 6);
    EXPECT_EQ (wire.getRawData()[0], 0xF0);
    EXPECT_EQ (wire.getRawData()[5], 0xF7);
}

TEST (Exchange, TimeOutLeavesMailboxArmed)
{
    RecordingListener listener;
    SysExUpdater engine (listener, [] { return false; }, { 5, 5, 0.0 });
    SilentOutput output;
    engine.setOutput (&output);
    SysExUpdaterTestPeer peer (engine);
    peer.setResult (0);
    peer.setStatus (0);

    EXPECT_FALSE (peer.exchange (exd_id, 4, 5));
    EXPECT_EQ (peer.status(), -1);
    EXPECT_EQ (peer.result(), -1);
    EXPECT_EQ (output.sends, 1);
}

TEST (Exchange, StopRequestEndsWaitAsAnsweredWithNoStatus)
{
    RecordingListener listener;
    std::atomic<bool> stop { true };
    SysExUpdater engine (listener, [&] { return stop.load(); });
    SilentOutput output;
    engine.setOutput (&output);

    // With the product's 30 s limit, only the stop request can end this quickly.
    SysExUpdaterTestPeer peer (engine);
    EXPECT_TRUE (peer.exchange (exd_id, 4, UpdateLimits::productCommandLimitMs));
    EXPECT_EQ (peer.status(), -1);
}
} // namespace

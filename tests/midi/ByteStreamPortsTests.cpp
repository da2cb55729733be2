/*
 * Drives the byte-stream MIDI input and output over real pipes, with no device. Bytes written to
 * one end of a pipe are read by an input port, which hands whole messages to a Collector; the test
 * thread waits on the Collector's condition variable and compares only after stopping the input.
 * Output ports are tried against a working reader, a closed one and a pipe already full. The last
 * test puts both ports under an UpdateSession to see how a stalled send ends there.
 */
#include "ByteStreamPorts.h"
#include "UpdateSession.h"

#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
using Bytes = std::vector<juce::uint8>;
constexpr auto patience = std::chrono::seconds (10); // only a broken port waits this long

// A pipe that takes no more bytes: the reader has stopped reading.
platform::Pipe fullPipe()
{
    auto pipe = platform::makePipe();
    const Bytes filler (4096, 0);
    // The deadline is already due, so a write that finds no room returns instead of blocking, and
    // the first status other than complete ends the loop. The read end stays open in the returned
    // pipe, so later sends meet a full stream and not a broken one.
    while (pipe.writeEnd.write (filler.data(), filler.size(), platform::Deadline::clock::now()).status
           == platform::StreamStatus::complete)
    {
    }
    return pipe;
}

// Collects what an input port delivers, and whether it reported the peer gone.
class Collector : public MidiReceiver
{
public:
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        sources.push_back (source);
        messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
        changed.notify_all();
    }

    void portDisconnected (MidiInputPort*) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++disconnects;
        changed.notify_all();
    }

    bool waitForMessages (size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        // The predicate also counts messages that came before the call, so an early notification
        // is not lost; false means patience ran out.
        return changed.wait_for (guard, patience, [&] { return messages.size() >= count; });
    }

    bool waitForDisconnect()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, patience, [&] { return disconnects > 0; });
    }

    std::mutex lock;
    std::condition_variable changed;
    // Filled under the lock, but the tests read these fields without it, so they must call the
    // input's stop() first.
    std::vector<Bytes> messages;
    std::vector<MidiInputPort*> sources;
    int disconnects = 0;
};

juce::MidiMessage sysExOf (int payloadSize)
{
    Bytes payload;
    // SysEx data bytes must stay below 0x80, so the count wraps: byte 127 is 127, byte 128 is 0
    // again. createSysExMessage adds the F0 and F7 around them, making 4698 payload bytes a
    // message of 4700.
    for (int i = 0; i < payloadSize; ++i)
        payload.push_back ((juce::uint8) (i % 0x80));
    return juce::MidiMessage::createSysExMessage (payload.data(), payloadSize);
}

Bytes bytesOf (const juce::MidiMessage& message)
{
    return Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
}
} // namespace

TEST (ByteStreamPorts, MessagesWrittenToOneEndArriveWholeAtTheOther)
{
    auto pipe = platform::makePipe();
    Collector collector;
    ByteStreamMidiInput input (pipe.readEnd, collector);
    ByteStreamMidiOutput output (pipe.writeEnd);
    // The output's loss is counted in the same collector, so the zero disconnects expected below
    // cover both ends.
    output.tellWhenGone ([&] { collector.portDisconnected (nullptr); });
    input.start();

    // Larger than one read, so the parser must join the pieces.
    const std::vector<juce::MidiMessage> sent { sysExOf (4698), juce::MidiMessage::midiClock(),
                                                juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), sysExOf (5) };
    for (auto& message : sent)
        output.sendMessageNow (message);

    ASSERT_TRUE (collector.waitForMessages (sent.size()));
    input.stop();

    std::vector<Bytes> expected;
    for (auto& message : sent)
        expected.push_back (bytesOf (message));
    EXPECT_EQ (collector.messages, expected);
    for (auto* source : collector.sources)
        EXPECT_EQ (source, &input);
    EXPECT_EQ (collector.disconnects, 0);
}

TEST (ByteStreamPorts, InputReportsTheEndOfTheStreamOnceAfterDeliveringWhatCameBefore)
{
    auto pipe = platform::makePipe();
    Collector collector;
    ByteStreamMidiInput input (pipe.readEnd, collector);
    input.start();

    const auto last = sysExOf (7);
    const auto written = pipe.writeEnd.write (last.getRawData(), (size_t) last.getRawDataSize(), platform::Deadline::max());
    ASSERT_EQ (written.bytes, (size_t) last.getRawDataSize());
    // Closing the only write end is what gives the reader its end of stream, after the bytes
    // already in the pipe.
    pipe.writeEnd.close();

    ASSERT_TRUE (collector.waitForDisconnect());
    input.stop();
    EXPECT_EQ (collector.messages, std::vector<Bytes> { bytesOf (last) });
    EXPECT_EQ (collector.disconnects, 1);
}

TEST (ByteStreamPorts, InputStopsWhileTheStreamStaysOpenAndSilent)
{
    auto pipe = platform::makePipe();
    Collector collector;
    ByteStreamMidiInput input (pipe.readEnd, collector);
    input.start();
    // The write end is still open, so no end of stream can wake the reader: stop() has to return
    // without one.
    input.stop();
    EXPECT_EQ (collector.disconnects, 0);
}

TEST (ByteStreamPorts, OutputReportsAPeerThatStoppedReadingAndThenSendsNothing)
{
    // On POSIX, writing to a pipe without a reader raises SIGPIPE, which ends the process by
    // default, so this comes before the first send.
    platform::testing::ignoreBrokenPipes();
    auto pipe = platform::makePipe();
    pipe.readEnd.close();

    int disconnects = 0;
    ByteStreamMidiOutput output (pipe.writeEnd);
    output.tellWhenGone ([&] { ++disconnects; });
    output.sendMessageNow (sysExOf (10));
    // A second send to the lost peer must not report it again: the count stays at 1.
    output.sendMessageNow (sysExOf (10));

    EXPECT_TRUE (output.isDisconnected());
    EXPECT_EQ (disconnects, 1);
}

TEST (ByteStreamPorts, OutputToAFullStreamGivesUpWhenAsked)
{
    auto pipe = fullPipe();

    // A device that stops reading must not hold the update thread for good:
    // the send returns once the stop query says so.
    std::atomic<int> queries { 0 };
    ByteStreamMidiOutput output (pipe.writeEnd);
    // Answers false to queries 1 to 3 and true from the fourth, so a count above 3 shows that the
    // send kept asking until told to stop.
    output.giveUpSendsWhen ([&] { return ++queries > 3; });
    output.sendMessageNow (sysExOf (100));

    EXPECT_GT (queries.load(), 3);
    EXPECT_FALSE (output.isDisconnected());
}

TEST (ByteStreamPorts, OutputToAFullStreamGivesUpAtTheSendsDeadline)
{
    auto pipe = fullPipe();

    ByteStreamMidiOutput output (pipe.writeEnd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (30);
    EXPECT_FALSE (output.sendMessageBefore (sysExOf (100), deadline));
    EXPECT_GE (std::chrono::steady_clock::now(), deadline);
    // Giving up on a slow reader is not losing it: the port still counts as connected.
    EXPECT_FALSE (output.isDisconnected());
}

// A device program that stops reading its input: the update is not held for
// good but ends in the time-out of the exchange whose message could not go out.
TEST (ByteStreamPorts, UpdateToADeviceThatStopsReadingEndsInTheExchangesTimeOut)
{
    // Errors and completions go into one list, so the comparison at the end also proves that
    // nothing else was shown.
    struct Messages : UpdateListener
    {
        void showError (Outcome failure) override { messages.add (outcomeText (failure)); }
        void showCompleted (Outcome completion) override { messages.add (outcomeText (completion)); }
        void progressChanged (int, int) override {}
        void updateEnded() override {}
        juce::StringArray messages;
    };

    auto pipe = fullPipe();
    // Its write end stays open and unused: the session hears silence, not a disconnect.
    auto silentReplies = platform::makePipe();

    Messages outcome;
    UpdateSession session (outcome, [] { return false; }, UpdateLimits { 20, 20, 0.0 });
    session.open (
        [&] (MidiReceiver& receiver) {
            return std::make_unique<ByteStreamMidiInput> (silentReplies.readEnd, receiver);
        },
        std::make_unique<ByteStreamMidiOutput> (pipe.writeEnd));
    session.run();

    EXPECT_EQ (outcome.messages, juce::StringArray ("Time out error(1)"));
}

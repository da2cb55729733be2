// The bounded sender: a send that may block for good never holds up the
// update thread, nor whoever releases the port.
#include "StalledSend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Both deadlines are functions, so each call counts from its own send and not from the start of
// the program. A send that returns within the test despite the hour was not ended by its deadline.
const auto farDeadline = [] { return Clock::now() + std::chrono::hours (1); };
const auto nearDeadline = [] { return Clock::now() + std::chrono::milliseconds (200); };

juce::MidiMessage noteOn (int note)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100);
}

// What the driver was given, and the stall it runs into at the given send
// (counted from 1; 0 never stalls). Shared with the port's sender thread.
struct Driver
{
    explicit Driver (int stallingSendNumber = 0) : stallAt (stallingSendNumber) {}

    // The returned function owns a copy of the shared pointer, so the driver lives as long as
    // whoever holds the function. The weak pointer in the release test relies on this.
    BoundedSender::BlockingSend sendFunction (const std::shared_ptr<Driver>& self)
    {
        // The note is recorded before the stall, so a send that hangs still counts as given to the
        // driver: with stallAt 2, notes 60 and 61 are both in the list. The lock stays held during
        // the stall.
        return [self] (const juce::MidiMessage& message) {
            const std::lock_guard<std::mutex> guard (self->lock);
            self->sent.push_back (message.getNoteNumber());
            if ((int) self->sent.size() == self->stallAt)
                self->stall.block();
        };
    }

    std::vector<int> sentNotes()
    {
        // Not while a send is stalled: it holds the lock.
        const std::lock_guard<std::mutex> guard (lock);
        return sent;
    }

    const int stallAt;
    StalledSend stall;
    std::mutex lock;
    std::vector<int> sent;
};

TEST (BoundedSender, HandsEverySendToTheTransportInOrderAndWaitsForIt)
{
    auto driver = std::make_shared<Driver>();
    BoundedSender port (driver->sendFunction (driver));

    for (int note = 60; note < 64; ++note)
        EXPECT_TRUE (port.sendMessageBefore (noteOn (note), farDeadline()));
    // This call returns no result; that 64 is in the list straight afterwards shows that it waited
    // too.
    port.sendMessageNow (noteOn (64));

    EXPECT_EQ (driver->sentNotes(), (std::vector<int> { 60, 61, 62, 63, 64 }));
    EXPECT_FALSE (port.isStuck());
}

TEST (BoundedSender, ASendThatNeverFinishesReturnsByItsDeadlineAndLaterSendsFailAtOnce)
{
    auto driver = std::make_shared<Driver> (2);
    BoundedSender port (driver->sendFunction (driver));

    EXPECT_TRUE (port.sendMessageBefore (noteOn (60), farDeadline()));
    EXPECT_FALSE (port.sendMessageBefore (noteOn (61), nearDeadline()));
    EXPECT_TRUE (port.isStuck());
    EXPECT_TRUE (driver->stall.isBlocked());
    // A wait for this deadline would hang the test: a stuck port does not wait.
    EXPECT_FALSE (port.sendMessageBefore (noteOn (62), farDeadline()));
    port.sendMessageNow (noteOn (63));

    // The release must come before sentNotes(), which would otherwise wait for the lock held by
    // the stalled send.
    driver->stall.release();
    EXPECT_EQ (driver->sentNotes(), (std::vector<int> { 60, 61 })) << "a send after the stall reached the driver";
}

TEST (BoundedSender, ReleasingAStuckPortReturnsAndTheDriverIsFreedWhenItsSendEnds)
{
    auto driver = std::make_shared<Driver> (1);
    std::weak_ptr<Driver> transport = driver;
    auto port = std::make_unique<BoundedSender> (driver->sendFunction (driver));
    EXPECT_FALSE (port->sendMessageBefore (noteOn (60), nearDeadline()));

    EXPECT_TRUE (returnsWithoutHanging ([&port] { port.reset(); })) << "the port waited for its stuck send";
    EXPECT_FALSE (transport.expired()) << "the driver was freed under a send that still uses it";

    driver->stall.release();
    // With the test's own reference gone, only the copy inside the send function can keep the
    // driver alive.
    driver.reset();
    EXPECT_TRUE (isFreedSoon (transport)) << "the sender thread kept the driver after its send ended";
}
TEST (BoundedSender, AStopRequestEndsTheWaitForAStuckSendBeforeItsDeadline)
{
    auto driver = std::make_shared<Driver> (1);
    BoundedSender port (driver->sendFunction (driver));
    std::atomic<bool> stopRequested { false };
    port.giveUpSendsWhen ([&stopRequested] { return stopRequested.load(); });

    std::thread stopper ([&] {
        // Waits until the send is inside the driver, so that the stop request arrives during the
        // wait and not before it.
        while (! driver->stall.isBlocked())
            std::this_thread::yield();
        stopRequested = true;
    });
    // Starts as true, so that only the send's own answer can make it false.
    bool sent = true;
    EXPECT_TRUE (returnsWithoutHanging ([&] { sent = port.sendMessageBefore (noteOn (60), farDeadline()); }))
        << "the send waited on after the stop request";
    stopper.join();

    EXPECT_FALSE (sent);
    EXPECT_TRUE (port.isStuck());
    driver->stall.release();
}
} // namespace

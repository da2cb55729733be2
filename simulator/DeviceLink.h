#pragma once

#include "DeviceSimulator.h"
#include "MidiCable.h"
#include "SimulatedClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The path between the updater and a simulated device, in both directions:
// what the updater sends reaches the device once its last byte has crossed
// the cable and the reply delay (the device's own work, such as writing its
// flash) has passed, one message at a time in arrival order; each reply,
// preceded by the unrelated traffic, crosses the cable back one message after
// the other and is carried out when its last byte has arrived. The device
// never knows more than a device at the end of that cable would.
//
// On a SimulatedClock every due time is an action of that clock, carried out
// on the thread that waits on it. Otherwise, behind a cable or a reply delay a
// thread of the link's own waits for the due times, and without either
// everything happens at once on the sender's thread. Either way replies go
// out in the order the device gave them.
class DeviceLink
{
public:
    using Clock = std::chrono::steady_clock;

    // What the device does with one message that has arrived.
    struct Answer
    {
        std::vector<juce::MidiMessage> replies;
        // The device ends with this answer: it takes nothing more in, and once
        // these replies (and any before them) have gone out, `onEnd` is called.
        bool last = false;
    };

    using AnswerFunction = std::function<Answer (const juce::MidiMessage&)>;
    // Carries one message out to the updater; called by one thread at a time.
    using ReplySink = std::function<void (const juce::MidiMessage&)>;

    // Takes the cable, the reply delay and the unrelated traffic from
    // `config`; `modelByte` is the device's, which the unrelated traffic avoids.
    // With `clock`, the link keeps its times on it (the clock must outlive the link).
    DeviceLink (const DeviceSimulatorConfig& config, juce::uint8 modelByte, AnswerFunction answer, ReplySink carryOut,
                std::function<void()> onEnd = {}, SimulatedClock* clock = nullptr);
    // What is still on its way is lost.
    ~DeviceLink();

    DeviceLink (const DeviceLink&) = delete;
    DeviceLink& operator= (const DeviceLink&) = delete;

    // A message the updater has just handed to the cable. Any thread.
    void send (const juce::MidiMessage& message);

    // The updater has closed its end: nothing more comes in, but what is on
    // its way still arrives and is answered, and once those answers have gone
    // out `onEnd` is called.
    void noMoreMessages();

    // The device goes away: from now on nothing reaches it and nothing more
    // comes from it, even what was on its way.
    void unplug();
    bool isUnplugged() const { return unplugged; }

private:
    struct Timed
    {
        juce::MidiMessage message;
        Clock::time_point due;
    };

    Clock::time_point now() const { return simulatedClock != nullptr ? simulatedClock->now() : Clock::now(); }
    void runUntilClosed();
    void waitFor (std::unique_lock<std::mutex>& guard, Clock::time_point due);
    bool nextIsAReply() const;
    Clock::time_point nextDue() const;
    void handleOneDue (std::unique_lock<std::mutex>& guard);
    void handleEverythingDue (std::unique_lock<std::mutex>& guard);
    void queue (std::deque<Timed>& direction, Timed timed);
    void arrive (const Timed& arrival);
    void carryOutEverything();
    void endOnceAllIsOut (std::unique_lock<std::mutex>& guard);

    const AnswerFunction answer;
    const ReplySink carryOut;
    const std::function<void()> onEnd;
    const std::chrono::milliseconds replyDelay;
    const std::vector<juce::MidiMessage> noise; // sent before each reply
    SimulatedClock* const simulatedClock;
    // The clock's actions hold it weakly: one that comes due after the link
    // has gone does nothing.
    const std::shared_ptr<DeviceLink*> self;

    // Held while the device handles a message and its replies are queued, so
    // replies keep their order even if several threads send.
    std::mutex mutex;
    MidiCable toDevice, fromDevice;
    std::deque<Timed> arriving; // on their way to the device
    std::deque<Timed> leaving;  // on their way to the updater
    bool carryingOut = false;   // the worker is handing one over, without the mutex
    std::condition_variable changed;
    std::atomic<bool> unplugged { false };
    bool takingIn = true;
    bool endReported = false;
    bool closing = false;
    std::thread worker;
};

#pragma once

#include "MidiPorts.h"

#include <functional>
#include <memory>
#include <thread>

// An output port around a send that may block without limit (a MIDI driver
// that never reports a SysEx as done). Each send runs on a sender thread of
// the port's own, and the caller waits for it only until its deadline.
//
// A send that has not finished by its deadline, or when the caller's stop
// query says so, leaves the port stuck: it and every later send return false
// at once, and nothing more reaches the transport. Neither a send nor the destructor ever waits for a stuck send:
// the sender thread then owns what the send function uses (see the .cpp).
//
// Threads: one sending thread at a time (the update thread); the blocking
// send runs only on the sender thread.
class BoundedSender : public MidiOutputPort
{
public:
    using BlockingSend = std::function<void (const juce::MidiMessage&)>;

    // `blockingSend` is kept, with everything it captures, until the sender
    // thread ends: capture the transport by shared ownership, not by reference.
    explicit BoundedSender (BlockingSend blockingSend);
    ~BoundedSender() override;

    // Waits at most the longest time a message takes on the slowest cable.
    void sendMessageNow (const juce::MidiMessage& message) override;
    bool sendMessageBefore (const juce::MidiMessage& message, Deadline deadline) override;
    // Asked every few milliseconds while a send is waited for; set before sending.
    void giveUpSendsWhen (std::function<bool()> stopRequested) override;

    // True once a send has missed its deadline.
    bool isStuck() const;

    struct Shared; // what the caller and the sender thread share

private:
    std::shared_ptr<Shared> shared;
    std::thread senderThread;
    std::function<bool()> giveUp;
};

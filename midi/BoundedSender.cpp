#include "BoundedSender.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace
{
// A SysEx message of the largest kind the updater sends (about 4,700 bytes)
// takes 1.5 s on a 31,250-baud cable; a send that waits longer has stalled.
constexpr auto sendNowLimit = std::chrono::seconds (10);
// How often a waiting sender asks whether to give up.
constexpr auto stopPollInterval = std::chrono::milliseconds (5);
} // namespace

// Owned together by the port and its sender thread. A send that never returns
// keeps the thread, and with it this state and the send function (so the
// transport object the function captured), alive for as long as it blocks:
// destroying the transport under a send that still uses it would be worse
// than the stall itself. The port therefore never joins a stuck thread; it
// detaches it, and whichever of the two lets go last frees the transport.
struct BoundedSender::Shared
{
    explicit Shared (BlockingSend sendToUse) : send (std::move (sendToUse)) {}

    // On the sender thread: takes each message handed over and sends it,
    // until the port is destroyed.
    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            changed.wait (guard, [this] { return pending.has_value() || closing; });
            if (! pending.has_value())
                return;

            const auto message = std::move (*pending);
            pending.reset();
            guard.unlock();
            send (message);
            guard.lock();
            ++sendsFinished;
            changed.notify_all();
        }
    }

    const BlockingSend send;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<juce::MidiMessage> pending;
    long long sendsRequested = 0;
    long long sendsFinished = 0;
    bool stuck = false;
    bool closing = false;
};

BoundedSender::BoundedSender (BlockingSend blockingSend)
    : shared (std::make_shared<Shared> (std::move (blockingSend))),
      senderThread ([state = shared] { state->run(); })
{
}

BoundedSender::~BoundedSender()
{
    bool stuck = false;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->closing = true;
        stuck = shared->stuck;
    }
    shared->changed.notify_all();

    // Not stuck: the thread is idle (every send was waited for) and ends at once.
    if (stuck)
        senderThread.detach();
    else
        senderThread.join();
}

void BoundedSender::sendMessageNow (const juce::MidiMessage& message)
{
    sendMessageBefore (message, std::chrono::steady_clock::now() + sendNowLimit);
}

bool BoundedSender::sendMessageBefore (const juce::MidiMessage& message, Deadline deadline)
{
    std::unique_lock<std::mutex> guard (shared->lock);
    if (shared->stuck)
        return false;

    shared->pending = message;
    const auto request = ++shared->sendsRequested;
    shared->changed.notify_all();

    const auto finished = [&] { return shared->sendsFinished >= request; };
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (giveUp != nullptr && giveUp()))
            break;
        const auto nextLook = giveUp != nullptr ? std::min (deadline, now + stopPollInterval) : deadline;
        if (shared->changed.wait_until (guard, nextLook, finished))
            return true;
    }
    if (finished())
        return true;

    // A message the sender thread has not taken yet went nowhere: withdraw it.
    // One it has taken is stuck in the transport.
    if (shared->pending.has_value())
    {
        shared->pending.reset();
        --shared->sendsRequested;
    }
    else
    {
        shared->stuck = true;
    }
    return false;
}

void BoundedSender::giveUpSendsWhen (std::function<bool()> stopRequested)
{
    giveUp = std::move (stopRequested);
}

bool BoundedSender::isStuck() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->stuck;
}

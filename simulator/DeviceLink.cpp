#include "DeviceLink.h"

#include "platform/TimerResolution.h"

DeviceLink::DeviceLink (const DeviceSimulatorConfig& config, juce::uint8 modelByte, AnswerFunction answerFunction,
                        ReplySink replySink, std::function<void()> endHandler, SimulatedClock* clock)
    : answer (std::move (answerFunction)),
      carryOut (std::move (replySink)),
      onEnd (std::move (endHandler)),
      replyDelay (config.replyDelayMs),
      noise (config.unrelatedMidi ? createUnrelatedMidi (modelByte) : std::vector<juce::MidiMessage>()),
      simulatedClock (clock),
      self (std::make_shared<DeviceLink*> (this)),
      toDevice (config.baud),
      fromDevice (config.baud)
{
    if (simulatedClock == nullptr && (config.baud > 0 || config.replyDelayMs > 0))
        worker = std::thread ([this] { runUntilClosed(); });
}

DeviceLink::~DeviceLink()
{
    if (! worker.joinable())
        return;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        closing = true;
    }
    changed.notify_all();
    worker.join();
}

void DeviceLink::send (const juce::MidiMessage& message)
{
    std::unique_lock<std::mutex> guard (mutex);
    if (unplugged || ! takingIn)
        return;

    const Timed arrival { message, toDevice.carry (now(), message.getRawDataSize()) + replyDelay };
    if (simulatedClock != nullptr || worker.joinable())
    {
        queue (arriving, arrival);
        return;
    }
    // Nothing to wait for: the device answers at once, and its replies go out
    // on this thread while the mutex keeps them in order.
    arrive (arrival);
    carryOutEverything();
    endOnceAllIsOut (guard);
}

void DeviceLink::noMoreMessages()
{
    std::unique_lock<std::mutex> guard (mutex);
    takingIn = false;
    endOnceAllIsOut (guard);
}

void DeviceLink::unplug()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        unplugged = true;
        arriving.clear();
        leaving.clear();
    }
    changed.notify_all();
}

// A message on its way in either direction. On a simulated clock its due
// time is an action of the clock. Called with the mutex held.
void DeviceLink::queue (std::deque<Timed>& direction, Timed timed)
{
    const auto due = timed.due;
    direction.push_back (std::move (timed));
    if (simulatedClock == nullptr)
    {
        changed.notify_all();
        return;
    }
    simulatedClock->schedule (due, [weakSelf = std::weak_ptr<DeviceLink*> (self)] {
        if (const auto link = weakSelf.lock())
        {
            std::unique_lock<std::mutex> guard ((*link)->mutex);
            (*link)->handleEverythingDue (guard);
        }
    });
}

// Takes whichever message is due first, in either direction, when it is due.
void DeviceLink::runUntilClosed()
{
    std::unique_lock<std::mutex> guard (mutex);
    while (! closing)
    {
        if (arriving.empty() && leaving.empty())
            changed.wait (guard);
        else if (const auto due = nextDue(); Clock::now() < due)
            waitFor (guard, due);
        else
            handleOneDue (guard);
    }
}

// Wakes at `due`, or earlier when something changes. A wait that wakes late
// would stretch every exchange the link times, so the last stretch before
// `due` is yielded away where timed waits are coarse.
void DeviceLink::waitFor (std::unique_lock<std::mutex>& guard, Clock::time_point due)
{
    const auto wakeBefore = due - platform::timedWaitLateness();
    if (Clock::now() < wakeBefore)
    {
        changed.wait_until (guard, wakeBefore);
        return;
    }
    guard.unlock();
    std::this_thread::yield();
    guard.lock();
}

// A reply due at the same moment as an arrival goes first: it was on its way.
bool DeviceLink::nextIsAReply() const
{
    return ! leaving.empty() && (arriving.empty() || leaving.front().due <= arriving.front().due);
}

DeviceLink::Clock::time_point DeviceLink::nextDue() const
{
    return (nextIsAReply() ? leaving : arriving).front().due;
}

// Delivers the next message, whose time has come. Called with the mutex held.
void DeviceLink::handleOneDue (std::unique_lock<std::mutex>& guard)
{
    const bool reply = nextIsAReply();
    auto& queue = reply ? leaving : arriving;
    const auto next = std::move (queue.front());
    queue.pop_front();
    if (reply)
    {
        // Only one thread carries out, so the order holds without the mutex,
        // and a sink that blocks holds up nobody who sends.
        carryingOut = true;
        guard.unlock();
        carryOut (next.message);
        guard.lock();
        carryingOut = false;
    }
    else
    {
        arrive (next);
    }
    endOnceAllIsOut (guard);
}

// On a simulated clock: everything whose time has come, in order.
void DeviceLink::handleEverythingDue (std::unique_lock<std::mutex>& guard)
{
    while (! carryingOut && (! arriving.empty() || ! leaving.empty()) && nextDue() <= now())
        handleOneDue (guard);
}

// The device handles the message and each reply, preceded by the unrelated
// traffic, is queued to cross the cable back. Called with the mutex held.
void DeviceLink::arrive (const Timed& arrival)
{
    const auto answered = answer (arrival.message);
    if (answered.last)
    {
        takingIn = false;
        arriving.clear(); // whatever followed the last message is never taken in
    }

    const auto leave = [&] (const juce::MidiMessage& message) {
        queue (leaving, { message, fromDevice.carry (arrival.due, message.getRawDataSize()) });
    };
    for (const auto& reply : answered.replies)
    {
        for (const auto& message : noise)
            leave (message);
        leave (reply);
    }
}

// Called with the mutex held, when there is no thread to wait for due times.
void DeviceLink::carryOutEverything()
{
    while (! leaving.empty())
    {
        carryOut (leaving.front().message);
        leaving.pop_front();
    }
}

void DeviceLink::endOnceAllIsOut (std::unique_lock<std::mutex>& guard)
{
    if (takingIn || ! arriving.empty() || ! leaving.empty() || carryingOut || endReported)
        return;
    endReported = true;
    if (! onEnd)
        return;
    guard.unlock();
    onEnd();
    guard.lock();
}

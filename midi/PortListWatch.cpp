/*
 * Finds out that a unit has gone by looking for its port in the system's list, and wraps opened
 * ports so that their user hears of it once. A watcher thread reads the list each period and calls
 * back when the identifier is missing. The input wrapper watches from start() to stop() and merges
 * that call with the port's own disconnect; the output wrapper watches for its whole life and
 * merges both in one signal. Messages and the other calls pass straight through to the wrapped
 * port.
 */
#include "PortListWatch.h"

#include <algorithm>
#include <atomic>
#include <optional>

PortListWatch::PortListWatch (PortList listToWatch, juce::String watched, std::function<void()> whenGone,
                              std::chrono::milliseconds checkEvery)
    : list (std::move (listToWatch)),
      identifier (std::move (watched)),
      onGone (std::move (whenGone)),
      period (checkEvery),
      watcher ([this] { watchUntilGoneOrEnded(); })
{
}

PortListWatch::~PortListWatch()
{
    {
        // Set under the lock, so that the watcher cannot find the flag false and then miss the
        // notification before it sleeps.
        const std::lock_guard<std::mutex> guard (lock);
        ending = true;
    }
    endRequested.notify_all();
    watcher.join();
}

void PortListWatch::watchUntilGoneOrEnded()
{
    const auto isListed = [this] {
        const auto ports = list();
        return std::any_of (ports.begin(), ports.end(),
                            [this] (const MidiPortInfo& port) { return port.identifier == identifier; });
    };

    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        // Returns true as soon as `ending` is set, false after a full period, so the first look
        // comes one period after the start.
        if (endRequested.wait_for (guard, period, [this] { return ending; }))
            return;
        // Reading the list may take a while: without the lock held, the destructor can set
        // `ending` meanwhile, which is why it is tested again below.
        guard.unlock();
        const bool listed = isListed();
        guard.lock();
        if (! listed && ! ending)
        {
            // Called with the lock held, on the watcher thread: a callback that destroyed this
            // watch would wait for itself.
            onGone();
            return;
        }
    }
}

//==============================================================================
namespace
{
// Stands between the system's input and the receiver, so that the receiver
// sees this port as the source of its messages and of its going.
class ListWatchedInput final : public MidiInputPort, private MidiReceiver
{
public:
    ListWatchedInput (PortList portList, juce::String portIdentifier, MidiReceiver& receiverToTell,
                      std::chrono::milliseconds checkEvery)
        : list (std::move (portList)), identifier (std::move (portIdentifier)), receiver (receiverToTell),
          period (checkEvery)
    {
    }

    // The opener needs this object as its receiver, so the port is opened after construction.
    // start() and stop() use `port` unchecked and may be called only if this returned true.
    bool open (const InputOpener& opener)
    {
        port = opener (*this);
        return port != nullptr;
    }

    void start() override
    {
        port->start();
        if (! watch.has_value())
            watch.emplace (list, identifier, [this] { tellGone(); }, period);
    }

    // The watch ends first: once both have stopped, nobody tells anything.
    void stop() override
    {
        // Joins the watcher thread, so the receiver must not call stop() from within a
        // portDisconnected that came from the watch.
        watch.reset();
        port->stop();
    }

private:
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        receiver.handleIncomingMidiMessage (this, message);
    }

    void portDisconnected (MidiInputPort*) override { tellGone(); }

    // The watch and the port's own reader may both find the unit gone.
    void tellGone()
    {
        // The exchange tests and sets in one step: of two threads arriving together, only one sees
        // false. The flag is not reset by a later start().
        if (! told.exchange (true))
            receiver.portDisconnected (this);
    }

    const PortList list;
    const juce::String identifier;
    MidiReceiver& receiver;
    const std::chrono::milliseconds period;
    std::atomic<bool> told { false };
    std::unique_ptr<MidiInputPort> port; // stops itself when deleted, after the watch has ended
    std::optional<PortListWatch> watch;
};

class ListWatchedOutput final : public MidiOutputPort
{
public:
    ListWatchedOutput (PortList list, const juce::String& identifier, std::unique_ptr<MidiOutputPort> opened,
                       std::chrono::milliseconds period)
        : port (std::move (opened)), watch (std::move (list), identifier, [this] { gone.fire(); }, period)
    {
        // The watch is already running here; whichever source fires first is told, and the other's
        // fire() does nothing.
        port->tellWhenGone ([this] { gone.fire(); });
    }

    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }
    bool sendMessageBefore (const juce::MidiMessage& message, Deadline deadline) override
    {
        return port->sendMessageBefore (message, deadline);
    }
    void giveUpSendsWhen (std::function<bool()> stopRequested) override
    {
        port->giveUpSendsWhen (std::move (stopRequested));
    }
    void tellWhenGone (std::function<void()> onGone) override { gone.tellWhenGone (std::move (onGone)); }
    void dropUnsent() override { port->dropUnsent(); }

private:
    // Destroyed in reverse: the watch ends, then the port goes, before the signal they fire.
    PortGoneSignal gone;
    std::unique_ptr<MidiOutputPort> port;
    PortListWatch watch;
};
} // namespace

std::unique_ptr<MidiInputPort> openListWatchedInput (PortList list, const juce::String& identifier,
                                                     MidiReceiver& receiver, const InputOpener& open,
                                                     std::chrono::milliseconds period)
{
    auto input = std::make_unique<ListWatchedInput> (std::move (list), identifier, receiver, period);
    if (! input->open (open))
        return nullptr;
    return input;
}

std::unique_ptr<MidiOutputPort> listWatchedOutput (PortList list, const juce::String& identifier,
                                                   std::unique_ptr<MidiOutputPort> opened,
                                                   std::chrono::milliseconds period)
{
    // Tested before wrapping, since the wrapper's constructor already uses the port.
    if (opened == nullptr)
        return nullptr;
    return std::make_unique<ListWatchedOutput> (std::move (list), identifier, std::move (opened), period);
}

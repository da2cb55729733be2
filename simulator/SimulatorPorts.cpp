/*
 * Connects a simulated device to the MIDI port interfaces, so that code written for real ports can
 * talk to it in-process. A message sent to an output port goes through the hub's link to the
 * device; each reply comes back through the link and is posted to every attached input. An input
 * either queues the reply for its own delivery thread or, on a simulated clock, calls the receiver
 * straight away. The port system and its port objects share the hub, and ports attach on
 * construction and detach on destruction. An input hands over messages only between start() and
 * stop().
 */
#include "SimulatorPorts.h"

#include "DeviceLink.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
// Declared ahead because the hub lists pointers to the ports while the ports call into the hub;
// the hub's functions that use a port's members are defined after both classes.
class SimulatorInputPort;
class SimulatorOutputPort;
} // namespace

// The device, the path to and from it, and the open inputs its replies reach.
struct SimulatorPorts::Hub
{
    // The link's arguments read the config back from `device`, as `config` has been moved from by
    // then. This relies on `device` being declared before `link`, since members are initialised in
    // declaration order.
    Hub (DeviceSimulatorConfig config, SimulatedClock* clock)
        : device (std::move (config)),
          deliversAtOnce (clock != nullptr),
          link (device.getConfig(), device.getModelByte(),
                [this] (const juce::MidiMessage& message) { return DeviceLink::Answer { device.handleMessage (message) }; },
                [this] (const juce::MidiMessage& reply) { reachInputs (reply); }, {}, clock)
    {
    }

    void attach (SimulatorInputPort& input);
    void detach (SimulatorInputPort& input);
    void attach (SimulatorOutputPort& output);
    void detach (SimulatorOutputPort& output);
    void reachInputs (const juce::MidiMessage& reply);
    void tellPortsTheDeviceHasGone();

    DeviceSimulator device;
    const bool deliversAtOnce; // on the clock's thread, without a receive thread
    // Also held while ports are posted to or told of the unplugging, so a port's detach() waits
    // until such a call has ended. Code called back under it must not open or destroy a port.
    std::mutex portsLock; // the opened ports' lists
    std::vector<SimulatorInputPort*> inputs;
    std::vector<SimulatorOutputPort*> outputs;
    DeviceLink link; // last: its thread has ended before the inputs' list goes
};

namespace
{
// One opened input: what has arrived for it, and the thread that hands it to
// the receiver between start() and stop(), as the system's MIDI thread would.
class SimulatorInputPort : public MidiInputPort
{
public:
    SimulatorInputPort (std::shared_ptr<SimulatorPorts::Hub> portHub, MidiReceiver& midiReceiver)
        : hub (std::move (portHub)),
          receiver (midiReceiver)
    {
        // Replies can be posted from here on, but are dropped until start().
        hub->attach (*this);
    }

    ~SimulatorInputPort() override
    {
        // Detach first: once it returns, no reply can be posted to this port, and stop() then ends
        // the thread that uses its members.
        hub->detach (*this);
        stop();
    }

    void start() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // A second start() must not reach the assignment below: assigning to a std::thread that is
        // still joinable terminates the program.
        if (running)
            return;
        running = true;
        if (! hub->deliversAtOnce)
            deliveryThread = std::thread ([this] { deliverUntilStopped(); });
    }

    void stop() override
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running)
                return;
            // Set under the mutex so that the delivery thread cannot miss the change between
            // testing its condition and going to sleep. The queue is emptied so that a later
            // start() does not deliver old messages.
            running = false;
            queue.clear();
        }
        wake.notify_all();
        // Joining guarantees that no callback is in progress once stop() returns.
        if (deliveryThread.joinable())
            deliveryThread.join();
    }

    // Told while started only; under the lock, so that once stop() has
    // returned nothing is told any more.
    void tellDeviceGone()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (running && ! goneTold)
        {
            // Never reset, so a port that is stopped and started again does not tell its receiver
            // twice.
            goneTold = true;
            receiver.portDisconnected (this);
        }
    }

    // Dropped while the port is not started, as a port that nobody listens to
    // loses what arrives.
    void post (const juce::MidiMessage& message)
    {
        if (hub->deliversAtOnce)
        {
            deliverAtOnce (message);
            return;
        }
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running)
                return;
            queue.push_back (message);
        }
        wake.notify_all();
    }

private:
    void deliverAtOnce (const juce::MidiMessage& message)
    {
        {
            // The lock covers the check only and is released before the callback, so the receiver
            // may call back into this port.
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running || hub->link.isUnplugged())
                return;
        }
        receiver.handleIncomingMidiMessage (this, message);
    }

    void deliverUntilStopped()
    {
        std::unique_lock<std::mutex> guard (mutex);
        for (;;)
        {
            // Waiting releases the mutex, and the condition is tested again after each wake-up.
            // Stopping is checked before the queue, so it wins over waiting messages.
            wake.wait (guard, [this] { return ! running || ! queue.empty(); });
            if (! running)
                return;

            const auto message = std::move (queue.front());
            queue.pop_front();
            if (hub->link.isUnplugged())
                continue; // what was still on its way is lost with the device
            // Unlocked during the callback so that post() can go on queueing while the receiver is
            // busy.
            guard.unlock();
            receiver.handleIncomingMidiMessage (this, message);
            guard.lock();
        }
    }

    std::shared_ptr<SimulatorPorts::Hub> hub;
    // Held by reference: the receiver must outlive this port.
    MidiReceiver& receiver;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<juce::MidiMessage> queue;
    bool running = false;
    bool goneTold = false;
    // Joinable only between start() and stop(), and never when the hub delivers at once.
    std::thread deliveryThread;
};

class SimulatorOutputPort : public MidiOutputPort
{
public:
    explicit SimulatorOutputPort (std::shared_ptr<SimulatorPorts::Hub> portHub) : hub (std::move (portHub))
    {
        hub->attach (*this);
    }
    ~SimulatorOutputPort() override { hub->detach (*this); }

    void sendMessageNow (const juce::MidiMessage& message) override { hub->link.send (message); }
    void tellWhenGone (std::function<void()> onGone) override { gone.tellWhenGone (std::move (onGone)); }
    void tellDeviceGone() { gone.fire(); }

private:
    std::shared_ptr<SimulatorPorts::Hub> hub;
    PortGoneSignal gone;
};
} // namespace

void SimulatorPorts::Hub::reachInputs (const juce::MidiMessage& reply)
{
    // On a simulated clock the receivers' callbacks run inside this loop, with the lock held.
    const std::lock_guard<std::mutex> guard (portsLock);
    for (auto* input : inputs)
        input->post (reply);
}

namespace
{
template <typename Port>
void addUnder (std::mutex& lock, std::vector<Port*>& ports, Port& port)
{
    const std::lock_guard<std::mutex> guard (lock);
    ports.push_back (&port);
}

template <typename Port>
void removeUnder (std::mutex& lock, std::vector<Port*>& ports, Port& port)
{
    const std::lock_guard<std::mutex> guard (lock);
    ports.erase (std::remove (ports.begin(), ports.end(), &port), ports.end());
}
} // namespace

void SimulatorPorts::Hub::attach (SimulatorInputPort& input)
{
    addUnder (portsLock, inputs, input);
}

void SimulatorPorts::Hub::detach (SimulatorInputPort& input)
{
    removeUnder (portsLock, inputs, input);
}

void SimulatorPorts::Hub::attach (SimulatorOutputPort& output)
{
    addUnder (portsLock, outputs, output);
}

void SimulatorPorts::Hub::detach (SimulatorOutputPort& output)
{
    removeUnder (portsLock, outputs, output);
}

// Under the lists' lock, so that no port is destroyed while it is told.
void SimulatorPorts::Hub::tellPortsTheDeviceHasGone()
{
    const std::lock_guard<std::mutex> guard (portsLock);
    for (auto* input : inputs)
        input->tellDeviceGone();
    for (auto* output : outputs)
        output->tellDeviceGone();
}

// ---- SimulatorPorts ----

const juce::String SimulatorPorts::portName ("MIVO K7r Simulator");
const juce::String SimulatorPorts::portIdentifier ("mivo-k7r-simulator");

SimulatorPorts::SimulatorPorts (DeviceSimulatorConfig config, SimulatedClock* clock)
    : hub (std::make_shared<Hub> (std::move (config), clock))
{
}

SimulatorPorts::~SimulatorPorts() = default;

DeviceSimulator& SimulatorPorts::getDevice()
{
    return hub->device;
}

void SimulatorPorts::unplug()
{
    // The list is emptied and the link cut before the ports are told, so a receiver that reacts by
    // listing the ports already finds none.
    portsListed = false;
    hub->link.unplug();
    hub->tellPortsTheDeviceHasGone();
}

juce::Array<MidiPortInfo> SimulatorPorts::listPorts() const
{
    if (! portsListed)
        return {};
    return { MidiPortInfo { portName, portIdentifier } };
}

juce::Array<MidiPortInfo> SimulatorPorts::getInputPorts()
{
    return listPorts();
}

juce::Array<MidiPortInfo> SimulatorPorts::getOutputPorts()
{
    return listPorts();
}

PortOpening<MidiInputPort> SimulatorPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    // Checked at the moment of opening only: changing these switches later leaves ports that are
    // already open as they are.
    if (! inputOpens || ! portsListed || identifier != portIdentifier)
        return nullptr;
    return std::make_unique<SimulatorInputPort> (hub, receiver);
}

PortOpening<MidiOutputPort> SimulatorPorts::openOutput (const juce::String& identifier)
{
    if (! outputOpens || ! portsListed || identifier != portIdentifier)
        return nullptr;
    return std::make_unique<SimulatorOutputPort> (hub);
}

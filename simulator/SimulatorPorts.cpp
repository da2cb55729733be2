#include "SimulatorPorts.h"

#include "MidiCable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

class SimulatorInputPort;

// A message on its way to the updater, and when its last byte arrives.
struct Delivery
{
    juce::MidiMessage message;
    Clock::time_point due;
};
} // namespace

struct SimulatorPorts::Hub
{
    explicit Hub (DeviceSimulatorConfig config)
        : device (std::move (config)),
          replyDelay (device.getConfig().replyDelayMs),
          noise (device.getConfig().unrelatedMidi ? createUnrelatedMidi (device.getModelByte())
                                                  : std::vector<juce::MidiMessage>()),
          toDevice (device.getConfig().baud),
          fromDevice (device.getConfig().baud)
    {
        if (device.getConfig().baud > 0 || device.getConfig().replyDelayMs > 0)
            receiver = std::thread ([this] { receiveUntilClosed(); });
    }

    ~Hub()
    {
        if (! receiver.joinable())
            return;
        {
            const std::lock_guard<std::mutex> guard (mutex);
            closing = true;
        }
        messageArriving.notify_all();
        receiver.join();
    }

    void send (const juce::MidiMessage& message);
    void attach (SimulatorInputPort& input);
    void detach (SimulatorInputPort& input);

    DeviceSimulator device;
    const std::chrono::milliseconds replyDelay;
    const std::vector<juce::MidiMessage> noise; // sent before each reply
    std::atomic<bool> unplugged { false };

private:
    void receiveUntilClosed();
    void carryOut (const juce::MidiMessage& message, Clock::time_point when);
    std::vector<Delivery> schedule (const std::vector<juce::MidiMessage>& replies, Clock::time_point sentAt);

    // Held while the device handles a message and its replies are queued, so
    // replies keep their order even if several threads send.
    std::mutex mutex;
    std::vector<SimulatorInputPort*> inputs;
    MidiCable toDevice, fromDevice;

    // Behind a cable or a reply delay, messages wait here for the receiver
    // thread until the device carries them out.
    std::deque<Delivery> onTheWay;
    std::condition_variable messageArriving;
    bool closing = false;
    std::thread receiver;
};

namespace
{
// One opened input: a queue of timed messages and the thread that delivers
// them to the receiver between start() and stop().
class SimulatorInputPort : public MidiInputPort
{
public:
    SimulatorInputPort (std::shared_ptr<SimulatorPorts::Hub> portHub, MidiReceiver& midiReceiver)
        : hub (std::move (portHub)),
          receiver (midiReceiver)
    {
        hub->attach (*this);
    }

    ~SimulatorInputPort() override
    {
        hub->detach (*this);
        stop();
    }

    void start() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (running)
            return;
        running = true;
        deliveryThread = std::thread ([this] { deliverUntilStopped(); });
    }

    void stop() override
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running)
                return;
            running = false;
            queue.clear();
        }
        wake.notify_all();
        // Joining guarantees that no callback is in progress once stop() returns.
        deliveryThread.join();
    }

    // Queues messages, each to be delivered when it is due. Dropped while the
    // port is not started, as a port that nobody listens to loses what arrives.
    void post (const std::vector<Delivery>& deliveries)
    {
        if (deliveries.empty())
            return;
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running)
                return;
            queue.insert (queue.end(), deliveries.begin(), deliveries.end());
        }
        wake.notify_all();
    }

private:
    void deliverUntilStopped()
    {
        std::unique_lock<std::mutex> guard (mutex);
        for (;;)
        {
            wake.wait (guard, [this] { return ! running || ! queue.empty(); });
            if (! running)
                return;
            if (wake.wait_until (guard, queue.front().due, [this] { return ! running; }))
                return;

            const auto message = std::move (queue.front().message);
            queue.pop_front();
            if (hub->unplugged)
                continue; // what was still on its way is lost with the device
            guard.unlock();
            receiver.handleIncomingMidiMessage (this, message);
            guard.lock();
        }
    }

    std::shared_ptr<SimulatorPorts::Hub> hub;
    MidiReceiver& receiver;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Delivery> queue;
    bool running = false;
    std::thread deliveryThread;
};

class SimulatorOutputPort : public MidiOutputPort
{
public:
    explicit SimulatorOutputPort (std::shared_ptr<SimulatorPorts::Hub> portHub) : hub (std::move (portHub)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { hub->send (message); }

private:
    std::shared_ptr<SimulatorPorts::Hub> hub;
};
} // namespace

// The device carries a message out, and answers it, once its last byte has
// crossed the cable and the reply delay (the device's own work, such as
// writing its flash) has passed: it never knows more than a device at the end
// of that cable would. Without either it does so at once, on the sender's thread.
void SimulatorPorts::Hub::send (const juce::MidiMessage& message)
{
    if (unplugged)
        return;
    const std::lock_guard<std::mutex> guard (mutex);
    const auto done = toDevice.carry (Clock::now(), message.getRawDataSize()) + replyDelay;
    if (! receiver.joinable())
    {
        carryOut (message, done);
        return;
    }
    onTheWay.push_back ({ message, done });
    messageArriving.notify_all();
}

void SimulatorPorts::Hub::receiveUntilClosed()
{
    std::unique_lock<std::mutex> guard (mutex);
    for (;;)
    {
        messageArriving.wait (guard, [this] { return closing || ! onTheWay.empty(); });
        if (closing)
            return;
        if (messageArriving.wait_until (guard, onTheWay.front().due, [this] { return closing; }))
            return;

        const auto arrived = std::move (onTheWay.front());
        onTheWay.pop_front();
        if (! unplugged)
            carryOut (arrived.message, arrived.due);
    }
}

// Called with the mutex held.
void SimulatorPorts::Hub::carryOut (const juce::MidiMessage& message, Clock::time_point when)
{
    const auto deliveries = schedule (device.handleMessage (message), when);
    for (auto* input : inputs)
        input->post (deliveries);
}

// Each reply, preceded by the unrelated traffic, crosses the cable back one
// message after the other.
std::vector<Delivery> SimulatorPorts::Hub::schedule (const std::vector<juce::MidiMessage>& replies,
                                                     Clock::time_point sentAt)
{
    std::vector<Delivery> deliveries;
    const auto add = [&] (const juce::MidiMessage& m) {
        deliveries.push_back ({ m, fromDevice.carry (sentAt, m.getRawDataSize()) });
    };
    for (auto& reply : replies)
    {
        for (auto& message : noise)
            add (message);
        add (reply);
    }
    return deliveries;
}

void SimulatorPorts::Hub::attach (SimulatorInputPort& input)
{
    const std::lock_guard<std::mutex> guard (mutex);
    inputs.push_back (&input);
}

void SimulatorPorts::Hub::detach (SimulatorInputPort& input)
{
    const std::lock_guard<std::mutex> guard (mutex);
    inputs.erase (std::remove (inputs.begin(), inputs.end(), &input), inputs.end());
}

// ---- SimulatorPorts ----

const juce::String SimulatorPorts::portName ("MIVO K7r Simulator");
const juce::String SimulatorPorts::portIdentifier ("mivo-k7r-simulator");

SimulatorPorts::SimulatorPorts (DeviceSimulatorConfig config) : hub (std::make_shared<Hub> (std::move (config))) {}

SimulatorPorts::~SimulatorPorts() = default;

DeviceSimulator& SimulatorPorts::getDevice()
{
    return hub->device;
}

void SimulatorPorts::unplug()
{
    portsListed = false;
    hub->unplugged = true;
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

std::unique_ptr<MidiInputPort> SimulatorPorts::openInput (const juce::String& identifier, MidiReceiver& receiver)
{
    if (! inputOpens || ! portsListed || identifier != portIdentifier)
        return nullptr;
    return std::make_unique<SimulatorInputPort> (hub, receiver);
}

std::unique_ptr<MidiOutputPort> SimulatorPorts::openOutput (const juce::String& identifier)
{
    if (! outputOpens || ! portsListed || identifier != portIdentifier)
        return nullptr;
    return std::make_unique<SimulatorOutputPort> (hub);
}

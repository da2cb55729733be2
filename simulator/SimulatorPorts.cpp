#include "SimulatorPorts.h"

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
} // namespace

struct SimulatorPorts::Hub
{
    explicit Hub (DeviceSimulatorConfig config)
        : device (std::move (config)),
          replyDelay (device.getConfig().replyDelayMs),
          noise (device.getConfig().unrelatedMidi ? createUnrelatedMidi (device.getModelByte())
                                                  : std::vector<juce::MidiMessage>())
    {
    }

    void send (const juce::MidiMessage& message);
    void attach (SimulatorInputPort& input);
    void detach (SimulatorInputPort& input);

    DeviceSimulator device;
    const std::chrono::milliseconds replyDelay;
    const std::vector<juce::MidiMessage> noise; // sent before each reply

private:
    // Held while the device handles a message and its replies are queued, so
    // replies keep their order even if several threads send.
    std::mutex mutex;
    std::vector<SimulatorInputPort*> inputs;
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

    // Queues the replies, each preceded by the unrelated traffic, to arrive
    // after the reply delay. Dropped while the port is not started, as a port
    // that nobody listens to loses what arrives.
    void post (const std::vector<juce::MidiMessage>& replies)
    {
        if (replies.empty())
            return;
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (! running)
                return;
            const auto due = Clock::now() + hub->replyDelay;
            for (auto& reply : replies)
            {
                for (auto& message : hub->noise)
                    queue.push_back ({ message, due });
                queue.push_back ({ reply, due });
            }
        }
        wake.notify_all();
    }

private:
    struct Delivery
    {
        juce::MidiMessage message;
        Clock::time_point due;
    };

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

void SimulatorPorts::Hub::send (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto replies = device.handleMessage (message);
    for (auto* input : inputs)
        input->post (replies);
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

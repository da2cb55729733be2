/*
 * Owns the input and output port of an update and connects them to the engine. Both forms of
 * open() end in startInputThenOpenOutput(), which replaces the old ports one at a time and gives
 * the engine the output last. openedInput and openedOutput hold the addresses of the ports that
 * count at the moment, and signals from other ports are dropped by comparing against them. A
 * traffic listener, if set, sees messages on their way in and out.
 */
#include "UpdateSession.h"

namespace
{
// An output port that reports each message to the traffic listener before
// handing it on, unchanged.
class WatchedOutput : public MidiOutputPort
{
public:
    WatchedOutput (std::unique_ptr<MidiOutputPort> portToWatch, MidiTrafficListener& listenerToTell)
        : port (std::move (portToWatch)), listener (listenerToTell)
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // Reported first, so a quick answer cannot reach the listener ahead of its message.
        listener.messageSent (message);
        port->sendMessageNow (message);
    }

    bool sendMessageBefore (const juce::MidiMessage& message, Deadline deadline) override
    {
        // Reported whatever the port returns, so a reported message has not necessarily been sent.
        listener.messageSent (message);
        return port->sendMessageBefore (message, deadline);
    }

    void giveUpSendsWhen (std::function<bool()> stopRequested) override
    {
        port->giveUpSendsWhen (std::move (stopRequested));
    }

    void tellWhenGone (std::function<void()> onGone) override { port->tellWhenGone (std::move (onGone)); }
    void dropUnsent() override { port->dropUnsent(); }

private:
    const std::unique_ptr<MidiOutputPort> port;
    MidiTrafficListener& listener;
};
} // namespace

// The engine must be initialised before stopRequested, which takes shouldStop by move and would
// leave it emptied.
UpdateSession::UpdateSession (UpdateListener& listener, SysExUpdater::StopQuery shouldStop, UpdateLimits limits,
                              WaitClock* clock)
    : engine (listener, shouldStop, limits, clock), stopRequested (std::move (shouldStop))
{
}

UpdateSession::~UpdateSession()
{
    close();
}

void UpdateSession::setImages (const FirmwareImageSet& images)
{
    engine.setImages (images);
}

std::optional<Outcome> UpdateSession::open (MidiPortSystem& system, const juce::String& inputIdentifier,
                                            const juce::String& outputIdentifier)
{
    // An empty identifier names no port: nothing is asked of the system.
    return startInputThenOpenOutput (
        [&] { return inputIdentifier.isEmpty() ? nullptr : system.openInput (inputIdentifier, *this); },
        [&] { return outputIdentifier.isEmpty() ? nullptr : system.openOutput (outputIdentifier); });
}

std::optional<Outcome> UpdateSession::open (const InputMaker& makeInput, std::unique_ptr<MidiOutputPort> madeOutput)
{
    // The output is moved only once the input has started; if the input fails, it is released with
    // the parameter.
    return startInputThenOpenOutput ([&] { return makeInput (*this); },
                                     [&] { return std::move (madeOutput); });
}

std::optional<Outcome> UpdateSession::startInputThenOpenOutput (
    const std::function<PortOpening<MidiInputPort>()>& openInput,
    const std::function<PortOpening<MidiOutputPort>()>& openOutput)
{
    // The old ports' signals no longer count: the new ports' unit has not gone.
    openedInput = nullptr;
    openedOutput = nullptr;
    // Reset after both pointers are null, or a late signal from an old port could still enter the
    // fresh mailbox.
    engine.resetMailbox();
    portRefusal = {};

    // Each old port is released just before its new one is opened: it may be
    // the same device, which may refuse a second opening.
    closeInput();
    auto inputOpening = openInput();
    input = std::move (inputOpening.port);
    // The old output is still held on this path, but its signals are already ignored.
    if (input == nullptr)
    {
        portRefusal = inputOpening.reason;
        return Outcome::inputPortFailed;
    }
    // Set before start(), or the first messages would be dropped as coming from an unknown port.
    openedInput = input.get();
    input->start();

    closeOutput();
    // Cleared only after closeOutput(), which needs the old run's result to decide about unsent
    // messages.
    lastRunSucceeded = false;
    auto outputOpening = openOutput();
    output = std::move (outputOpening.port);
    // The input stays started here until close() or the next open() releases it.
    if (output == nullptr)
    {
        portRefusal = outputOpening.reason;
        return Outcome::outputPortFailed;
    }
    if (trafficListener != nullptr)
        output = std::make_unique<WatchedOutput> (std::move (output), *trafficListener);
    output->giveUpSendsWhen ([this] { return stopRequested() || engine.hasDeviceGone(); });
    // Taken after the wrapping, so it equals the address captured below; the inner port's address
    // would never match in outputGone().
    openedOutput = output.get();
    output->tellWhenGone ([this, port = output.get()] { outputGone (port); });
    engine.setOutput (output.get());
    return std::nullopt;
}

void UpdateSession::close()
{
    closeInput();
    closeOutput();
}

void UpdateSession::closeInput()
{
    // Once stop() has returned no reply arrives any more.
    if (input != nullptr)
        input->stop();
    openedInput = nullptr;
    input.reset();
}

void UpdateSession::closeOutput()
{
    openedOutput = nullptr;
    // The engine lets go of the port before it is destroyed.
    engine.setOutput (nullptr);
    // After a success, messages still waiting are left to the port; after a failure, a stop or no
    // run they are dropped.
    if (output != nullptr && ! lastRunSucceeded)
        output->dropUnsent();
    output.reset();
}

Outcome UpdateSession::ended (Outcome outcome)
{
    lastRunSucceeded = succeeded (outcome);
    return outcome;
}

void UpdateSession::outputGone (const MidiOutputPort* port)
{
    // If port A was replaced by B and A then reports itself gone, openedOutput holds B and the
    // running update goes on.
    if (port != nullptr && port == openedOutput.load())
        engine.deviceDisconnected();
}

void UpdateSession::portDisconnected (MidiInputPort* source)
{
    if (source != nullptr && source == openedInput.load())
        engine.deviceDisconnected();
}

void UpdateSession::handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message)
{
    // Checked ahead of the traffic listener too, so it sees only messages that the engine also
    // gets. The null test matters while no input is open, when a null source would match.
    if (source == nullptr || source != openedInput.load())
        return;
    if (trafficListener != nullptr)
        trafficListener->messageReceived (message);
    engine.handleIncomingMidiMessage (message);
}

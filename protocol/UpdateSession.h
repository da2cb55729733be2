#pragma once

#include "FirmwareImageSet.h"
#include "MidiPorts.h"
#include "SysExUpdater.h"

#include <functional>
#include <memory>
#include <optional>

// Every MIDI message between the session and the device, for a transcript.
// Sent messages are reported just before they are handed to the output port
// (so a reply is never reported before its message), on the update thread;
// received ones as they arrive at the session from the opened input, before
// the engine sees them (also those it ignores), on the receive thread.
class MidiTrafficListener
{
public:
    virtual ~MidiTrafficListener() = default;
    virtual void messageSent (const juce::MidiMessage& message) = 0;
    virtual void messageReceived (const juce::MidiMessage& message) = 0;
};

// One update's connection to the device: the engine, the pair of ports it
// talks through, and the filter that hands the engine only what arrives at
// the opened input. The window, the command line, the tests and the
// benchmarks all open, run and close an update through this class, so the
// order below holds everywhere:
//
//   open:  forget the old ports' signals and reset the mailbox; stop and
//          release the old input, open and start the new one; release the
//          old output, open the new one, tell it when to stop waiting for a
//          send (the update's stop query, or its unit gone) and whom to tell
//          when its unit has gone, and point the engine at it;
//   close: stop the input (no reply arrives after that), then release the
//          input and the output; unless the last run succeeded, what the
//          output still holds is dropped first (MidiOutputPort::dropUnsent):
//          after a stop or a failure nothing more reaches the unit and the
//          release waits for nothing, while a completed update's last
//          message still arrives whole.
//
// The opened ports' "unit gone" signals (MidiReceiver::portDisconnected, an
// output's tellWhenGone) go to the engine (SysExUpdater::deviceDisconnected)
// until the next open() or close(): the update ends as Outcome::deviceDisconnected.
//
// Threads: open() and close() on the thread that owns the session, with no
// update running; the engine's run() on the update thread; replies on the
// input's receive thread; a port's signal on any thread.
class UpdateSession : public MidiReceiver
{
public:
    // Makes the input port of a transport that is not a MidiPortSystem (a
    // device program's pipes), delivering to the receiver it is given.
    using InputMaker = std::function<std::unique_ptr<MidiInputPort> (MidiReceiver&)>;

    // `clock`: where the engine reads the time and waits (null: the steady clock).
    UpdateSession (UpdateListener& listener, SysExUpdater::StopQuery shouldStop, UpdateLimits limits = {},
                   WaitClock* clock = nullptr);
    ~UpdateSession() override;

    // Reports every message to and from the device to `listener` (null: to
    // nobody), from the next open() on. Called as open() is: on the owning
    // thread, with no input started. The listener must outlive the ports.
    void watchTraffic (MidiTrafficListener* listener) { trafficListener = listener; }

    // The images to write; they must outlive every update run with them.
    void setImages (const FirmwareImageSet& images);

    // Opens the ports with these identifiers (an empty one opens nothing).
    // Nothing when both opened; Outcome::inputPortFailed when nothing is open;
    // Outcome::outputPortFailed when the input stays open until the next open() or close().
    // Why the system refused the port is then whyPortRefused().
    std::optional<Outcome> open (MidiPortSystem& system, const juce::String& inputIdentifier,
                                 const juce::String& outputIdentifier);
    // The same order, for ports made by the caller.
    std::optional<Outcome> open (const InputMaker& makeInput, std::unique_ptr<MidiOutputPort> output);
    void close();
    // The system's reason for the port that the last open() could not open:
    // who holds it and what to do (PortOpening::reason); empty when it
    // opened or the system said no more.
    juce::String whyPortRefused() const { return portRefusal; }

    // The whole update, on the update thread; reports through the listener,
    // ends with updateEnded() and returns how it ended.
    Outcome run() { return ended (engine.run()); }
    // The identity request alone, to check the connection;
    // Outcome::supportedDevice when a supported device answered. Reports and
    // ends as run() does.
    Outcome identify() { return ended (engine.identify()); }
    // The latest identity reply (received is false until one came).
    IdentityReply getIdentityReply() const { return engine.getIdentityReply(); }
    // The image bytes the device has acknowledged so far.
    int getWrittenBytes() const { return engine.getWrittenBytes(); }
    // Each run() holds the computer's sleep off in the name of `programName`
    // (SysExUpdater::holdSleepOffDuringUpdates): the window and the command
    // line ask for it, the tests leave the computer alone.
    void holdSleepOffDuringUpdates (const juce::String& programName) { engine.holdSleepOffDuringUpdates (programName); }
    // Whether the update left the unit without complete firmware (SysExUpdater::leftFirmwareIncomplete).
    bool leftFirmwareIncomplete() const { return engine.leftFirmwareIncomplete(); }

    // From the input's receive thread: only the opened input's messages reach the engine.
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;
    // From any thread: the opened input's unit has gone.
    void portDisconnected (MidiInputPort* source) override;

private:
    friend class SysExUpdaterTestPeer; // reaches the engine inside a session

    std::optional<Outcome> startInputThenOpenOutput (const std::function<PortOpening<MidiInputPort>()>& openInput,
                                                     const std::function<PortOpening<MidiOutputPort>()>& openOutput);
    void closeInput();
    void closeOutput();
    void outputGone (const MidiOutputPort* port);
    Outcome ended (Outcome outcome);

    SysExUpdater engine;
    const SysExUpdater::StopQuery stopRequested; // the engine's, for the output's sends too
    MidiTrafficListener* trafficListener = nullptr;
    // Read by the receive thread; written only while no input is started.
    std::atomic<MidiInputPort*> openedInput { nullptr };
    // Whose signal counts; the same.
    std::atomic<MidiOutputPort*> openedOutput { nullptr };
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::String portRefusal;
    // Whether the output's last run succeeded, so that its messages are not
    // dropped: set on the update thread, read when the output is released.
    std::atomic<bool> lastRunSucceeded { false };
};

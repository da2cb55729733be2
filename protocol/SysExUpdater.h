#pragma once

#include "FirmwareImageSet.h"
#include "MidiPorts.h"
#include "Outcome.h"
#include "ReplyLedger.h"
#include "UpdateLimits.h"
#include "WaitClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform
{
class SleepInhibitor;
}
struct DeviceReply;

// Result codes kept in resultCode and returned by the ROM erase and write
// operations (romProcedure itself returns 0 or -1). The engine turns them
// into an Outcome where it reports (endWith).
namespace UpdateResult
{
enum : int
{
    armedOrTimedOut = -1,
    success = 0,
    refused = 1,         // the unit refused the command (status 255)
    notInUpdateMode = 2, // the unit is not in its firmware update mode (status 11);
                         // only for enter-update-mode and finish
    otherStatus = 100    // any other status, or an operation ended by a stop request
};
}

// How one exchange ended. The stages and the ROM steps decide from this
// value alone, so a stop request is never taken for an answer.
struct ExchangeResult
{
    enum class Ending
    {
        answered,
        timedOut,
        stopped,     // asked to stop: before the send (nothing went out) or during the wait
        disconnected // the unit had gone: before the send (nothing went out) or during the wait
    };

    Ending ending = Ending::stopped;
    int status = -1;                                  // the answer's status, read once (answered only)
    std::chrono::steady_clock::duration roundTrip {}; // from the send to the end of the wait
};

// One exchange, as the verbose transcript shows it.
struct ExchangeRecord
{
    const unsigned char* payload = nullptr; // the payload that was sent (without F0/F7)
    int length = 0;
    int attempt = 0;       // 0 for the first send of a packet, then 1, 2...
    bool timedOut = false;
    bool stopped = false;  // a stop request ended the wait, or came with the answer; or the unit went
    int replyStatus = -1;
    double milliseconds = 0.0;

    // For an identity request that was answered: whether the device is in the device table.
    bool answeredBySupportedDevice() const { return replyStatus == UpdateResult::success; }
};

// What the device said in its identity reply.
struct IdentityReply
{
    bool received = false;
    int tableEntry = -1;                          // the device-table entry it matched, -1 for none
    std::array<juce::uint8, 4> identity {};       // family and member code, bytes 6..9
    std::vector<juce::uint8> softwareRevision;    // bytes 10.. up to the closing F7
};

// Why a code packet is sent again.
enum class ResendReason
{
    noReply,             // the send before it timed out
    answersMayRunBehind  // a reply went missing earlier: the last packet once more before the finish
};

// A code packet about to be sent again.
struct PacketResend
{
    unsigned int address = 0;
    int attempt = 1; // the send's number in its series, from 1 (as --verbose counts)
    ResendReason reason = ResendReason::noReply;
};

// How the engine reports to whoever shows the update: the window or the
// command line. The engine never includes a UI header.
// Once the update has been asked to stop, the listener hears nothing but the
// record of the exchange in flight (its message went out, and the transcript
// shows every message that did, however its wait ended) and updateEnded():
// no box, no progress, no event.
class UpdateListener
{
public:
    virtual ~UpdateListener() = default;

    // A failure. Returns when the user has dismissed it.
    virtual void showError (Outcome failure) = 0;
    // Outcome::completed. Returns when dismissed.
    virtual void showCompleted (Outcome completion) = 0;
    // After each acknowledged code packet. The window updates its progress
    // bar and counter under the message-thread lock.
    virtual void progressChanged (int writtenBytes, int totalBytes) = 0;
    // The last thing run() does, on every path, after a stop request too.
    virtual void updateEnded() = 0;
    // After each exchange; the headless tool prints it with --verbose.
    virtual void exchangeCompleted (const ExchangeRecord&) {}
    // Just before the Outcome::transferError that ends an update whose
    // answers lost their rhythm (never with AnswerRhythm::inStep).
    virtual void answersOutOfStep (AnswerRhythm) {}
    // The events a machine-readable report needs besides, on the update
    // thread. The identity reply, as soon as it has come (supported or not):
    virtual void identityAnswered (const IdentityReply&) {}
    // An erase the unit acknowledged:
    virtual void regionErased (unsigned int /*address*/, unsigned int /*size*/) {}
    // Just before a code packet is sent again:
    virtual void packetResent (const PacketResend&) {}
    // As an update that was to hold the computer's sleep off starts without
    // it (no system bus, no logind...): why, in the system's words.
    virtual void sleepNotHeldOff (const juce::String& /*why*/) {}
};

// One ROM operation of an update, as romProcedure carries it out: not a
// process of the system. createRomProcessList builds one for each step of the
// model's plan.
struct _RomProcess
{
    int process;                // 0 erase, 1 write
    unsigned int address;       // first byte of the ROM region
    unsigned int size;          // size of the region
    const unsigned char* data;  // image bytes for a write, null for an erase
    unsigned int dataLength;    // image length for a write, 0 for an erase
};


// One update conversation with the device: identity, update mode, the ROM
// operations of the model's plan and finish. run() is called on the update thread; the
// receive thread delivers replies to handleIncomingMidiMessage.
class SysExUpdater
{
public:
    using StopQuery = std::function<bool()>;
    using Clock = WaitClock::Clock;

    // What the update thread is waiting for; replies of another kind are ignored.
    enum class AwaitedReply
    {
        nothing,
        identity, // after the identity request
        status    // after a command, and while late replies to re-sent copies are absorbed
    };

    // `clock`: where the engine reads the time and waits (null: the steady
    // clock); it must outlive the engine.
    SysExUpdater (UpdateListener& listener, StopQuery shouldStop, UpdateLimits limits = {}, WaitClock* clock = nullptr);
    ~SysExUpdater();

    // The port every command goes out through; must be set before run().
    void setOutput (MidiOutputPort* output);
    // The images to write. The set must outlive the update and stay
    // unchanged while it runs. totalBytes becomes the sum of their sizes.
    void setImages (const FirmwareImageSet& images);

    // The reply handler. The caller has already checked that the message came
    // from the port that was opened for this update.
    void handleIncomingMidiMessage (const juce::MidiMessage& message);

    // The whole update sequence; reports through the listener, ends with
    // updateEnded() and returns how it ended (Outcome::cancelled after a stop
    // request, which nobody is told of: see UpdateListener).
    Outcome run();
    // Sends the identity request and nothing else, to check the connection.
    // Reports a time-out or an unknown device through the listener as run()
    // does and ends with updateEnded(). Outcome::supportedDevice when a
    // supported device answered.
    Outcome identify();
    // The latest identity reply (received is false until one came). Safe to
    // call while replies arrive.
    IdentityReply getIdentityReply() const;

    // "Execute" resets the mailbox before it opens the ports: no reply is
    // taken until the update sends its first message, and the unit has not gone.
    void resetMailbox();
    // The unit has gone (a port's signal, from any thread, also while the
    // update thread waits): a wait ends at once, nothing more is sent, and
    // the update ends as Outcome::deviceDisconnected, unless it has ended or
    // the finish command has been answered. Holds until resetMailbox().
    void deviceDisconnected();
    bool hasDeviceGone() const { return deviceGone.load(); }

    // The image bytes the device has acknowledged in this update. Any thread.
    int getWrittenBytes() const { return writtenBytes.load(); }

    // From now on every update asks the system, in the name of `programName`,
    // to hold sleep off from its identity request until its ending is known,
    // before anyone is told of it (a box may then wait for hours). Off until
    // called, so that the tests' updates leave the computer alone. Called
    // while no update runs.
    void holdSleepOffDuringUpdates (const juce::String& programName);

    // Whether the update left the unit without complete firmware: an erase
    // went out to it, and the update ended otherwise than completed. An erase
    // that timed out or was refused counts too: the unit may have begun it.
    // Known from the moment the ending is decided, so also while the
    // listener is told of it; on the update thread, or once run() returned.
    bool leftFirmwareIncomplete() const;

private:
    // Tests of the exchange itself reach the mailbox and the ROM steps through it.
    friend class SysExUpdaterTestPeer;

    // The engine's only way to its listener: once the stop query says stop,
    // every call but updateEnded() and the record of the exchange in flight
    // ends here, whichever path the engine takes to it. Not an UpdateListener
    // on purpose: a call added to that interface does not compile in the
    // engine until it is forwarded here.
    class GuardedListener
    {
    public:
        GuardedListener (UpdateListener& l, const StopQuery& stopQuery) : listener (l), shouldStop (stopQuery) {}

        void showError (Outcome failure)
        {
            if (open())
                listener.showError (failure);
        }
        void showCompleted (Outcome completion)
        {
            if (open())
                listener.showCompleted (completion);
        }
        void progressChanged (int written, int total)
        {
            if (open())
                listener.progressChanged (written, total);
        }
        // The last call on every path: after a stop request too.
        void updateEnded() { listener.updateEnded(); }
        // A record tells of a message that went out (none goes out once the
        // stop came), so it is told even when the stop comes as its answer
        // is taken: the transcript must show every message the unit got.
        void exchangeCompleted (const ExchangeRecord& record)
        {
            listener.exchangeCompleted (record);
        }
        void answersOutOfStep (AnswerRhythm rhythm)
        {
            if (open())
                listener.answersOutOfStep (rhythm);
        }
        void identityAnswered (const IdentityReply& reply)
        {
            if (open())
                listener.identityAnswered (reply);
        }
        void regionErased (unsigned int address, unsigned int size)
        {
            if (open())
                listener.regionErased (address, size);
        }
        void packetResent (const PacketResend& resend)
        {
            if (open())
                listener.packetResent (resend);
        }
        void sleepNotHeldOff (const juce::String& why)
        {
            if (open())
                listener.sleepNotHeldOff (why);
        }

    private:
        bool open() const { return ! shouldStop(); }

        UpdateListener& listener;
        const StopQuery& shouldStop;
    };

    // Arms the mailbox, sends the payload as one SysEx message and waits for a
    // reply, woken at once when one arrives. The limit is `pollCount` ms plus
    // the message's time on a DIN cable; a send that cannot finish by then
    // counts as a time-out. False on a time-out; true on a reply or a stop
    // request (replyStatus is then still -1).
    bool sendAndWaitForReply (const unsigned char* payload, int length, int pollCount);
    // One exchange, as the stages and the ROM steps see it: nothing is sent
    // once a stop was requested, and a stop wins over an answer that came
    // with it. `attempt` counts a code packet's copies from 0 (for --verbose).
    ExchangeResult exchange (const unsigned char* payload, int length, int limitMs, int attempt = 0);

    void createRomProcessList();
    int romProcedure();
    int update_RomErase (unsigned int address, unsigned int size);
    int update_RomWrite (unsigned int address, unsigned int size, const unsigned char* data, unsigned int dataLength);

    const juce::Array<_RomProcess>& getRomProcessList() const { return romProcessList; }

    // Per-update state, reset here and nowhere else.
    void beginUpdate();
    void holdSleepOff();

    bool shouldExit() const { return shouldStop(); }
    // What ends a wait besides its reply: a stop request, or the unit gone.
    bool interrupted() const { return shouldExit() || hasDeviceGone(); }
    void storeReply (int status, bool isStatusReply);
    void keepIdentityReply (const DeviceReply& reply, int tableEntry);
    juce::uint8 modelByte() const { return (juce::uint8) (deviceModelId.load() & 0xFF); }
    // The model the images are for: its identities and ROM map (the product's until images are set).
    const DeviceModel& model() const;
    static int mapRomStatus (int status);
    static int mapCommandStatus (int status);

    // The ledger as it stands, and a change to it, under its lock.
    ReplyLedger ledgerNow() const;
    template <typename Change>
    void tellLedger (Change change);

    std::optional<int> settleLateReplies (CommandKind kind, int copiesSent, ReplyLedger::Tally beforeFirstCopy,
                                          int status, int packetPayloadLength);
    bool listenForSurplusAnswer (Clock::duration listenTime);
    bool answersStayInStep (CommandKind answered);
    std::optional<int> sendPacketUntilAnswered (unsigned int address, const unsigned char* data, int length);
    bool writeOnePacket (unsigned int address, const unsigned char* data, int length);
    bool confirmLastPacket();

    // Each stage returns true when the update goes on; otherwise it has ended it.
    bool runIdentityStage();
    bool runUpdateModeStage();
    bool runRomStage();
    void runFinishStage();

    // Ends the update with `outcome`, shown through the listener; once a stop
    // was requested, silently with Outcome::cancelled. Always false.
    bool endWith (Outcome outcome);
    // Ends an update that a stop request or the unit's going interrupted;
    // resultCode becomes the stop's. Always false.
    bool endInterrupted();
    // Ends the update after an exchange that was not answered: its time-out,
    // the unit gone or the stop; resultCode becomes the time-out's or the stop's.
    bool endUnanswered (const ExchangeResult& result, Outcome timeOut);

    StopQuery shouldStop;
    GuardedListener listener; // every report goes through it
    UpdateLimits limits;
    std::unique_ptr<WaitClock> ownClock; // when none was given
    WaitClock& clock;
    MidiOutputPort* midiOutput = nullptr;
    std::atomic<bool> deviceGone { false };

    // The mailbox shared with the receive thread.
    std::atomic<int> replyStatus { 0 };
    std::atomic<int> deviceModelId { 0 };
    std::atomic<AwaitedReply> awaitedReply { AwaitedReply::nothing };
    // The accounts of the status replies: the receive thread counts each one.
    mutable std::mutex ledgerLock;
    ReplyLedger ledger;

    // The update thread's alone (tests read it once the update has ended).
    int resultCode = 0;
    std::optional<Outcome> ending;
    bool eraseSent = false;
    juce::String sleepHolderName; // empty: sleep is left to the system
    std::unique_ptr<platform::SleepInhibitor> sleepHold;
    std::atomic<int> writtenBytes { 0 };

    juce::HeapBlock<unsigned char> sendBuffer;
    const int packetSize;
    const FirmwareImageSet* images = nullptr;
    int totalBytes = 0;
    juce::Array<_RomProcess> romProcessList;

    // Written by the receive thread before it stores replyStatus; the lock is
    // held only to copy these few bytes.
    mutable std::mutex identityReplyLock;
    IdentityReply identityReply;
};

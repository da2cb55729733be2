#pragma once

#include "FirmwareImageSet.h"
#include "MidiPorts.h"
#include "Outcome.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

// Time limits. Each exchange may last its limit in milliseconds plus the time
// its message needs to cross the slowest MIDI link, a 31,250-baud DIN cable
// (10 bits a byte, F0 and F7 included), measured on a steady clock. A device
// that answers is never hurried by the allowance; only one that stays silent
// is declared timed out later. The product uses the defaults; tests build the
// engine with smaller values to reach time-outs fast.
struct UpdateLimits
{
    static constexpr int productCommandLimitMs = 30000;     // 30 s per command
    static constexpr int productPacketLimitMs = 1000;       // 1 s per packet attempt
    static constexpr double productWireMsPerByte = 0.32;    // 31,250 baud

    int commandLimitMs = productCommandLimitMs;
    int packetLimitMs = productPacketLimitMs;
    double wireMsPerByte = productWireMsPerByte;
    // The least time the engine listens for a repeated answer after the
    // answers it checks for repeats (see SysExUpdater::answersStayInStep).
    // A copy that the computer was too busy to take in time would end the
    // update, so even a link with a round trip of 1 ms is given this long.
    static constexpr double productEchoListenFloorMs = 10.0;
    double echoListenFloorMs = productEchoListenFloorMs;

    // The whole time one exchange with a limit of `limitMs` may take for a
    // payload of `payloadLength` bytes.
    std::chrono::microseconds exchangeLimit (int limitMs, int payloadLength) const;
};

// Result codes kept in resultCode and returned by the ROM operations. The
// engine turns them into an Outcome where it reports (reportError).
namespace UpdateResult
{
enum : int
{
    armedOrTimedOut = -1,
    success = 0,
    refused = 1,         // the unit refused the command (status 255)
    notInUpdateMode = 2, // the unit is not in its firmware update mode (status 11);
                         // only for enter-update-mode and finish
    otherStatus = 100    // any other status, or a wait ended by a stop request
};
}

// Whether the unit's answers kept the rhythm of one answer per message. The
// answers carry no reference to the message they answer, so once the rhythm
// is lost the engine cannot tell which packet an answer belongs to.
enum class AnswerRhythm
{
    inStep,
    cameTwice, // more answers than messages: some answer came twice
    ranBehind  // copies left unanswered for more than one packet: answers may run behind
};

// What --verbose and the command line's closing report say about a lost rhythm.
juce::String describeAnswerRhythm (AnswerRhythm rhythm);

// One exchange, as the verbose transcript shows it.
struct ExchangeRecord
{
    const unsigned char* payload = nullptr; // the payload that was sent (without F0/F7)
    int length = 0;
    int attempt = 0;       // 0 for the first send of a packet, then 1..6
    bool timedOut = false;
    bool stopped = false;  // the wait ended on a stop request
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
class UpdateListener
{
public:
    virtual ~UpdateListener() = default;

    // A failure. Returns when the user has dismissed it. Never called once
    // the update has been asked to stop.
    virtual void showError (Outcome failure) = 0;
    // Outcome::completed. Returns when dismissed.
    virtual void showCompleted (Outcome completion) = 0;
    // After each acknowledged code packet (not after a stop request). The
    // window updates its progress bar and counter under the message-thread lock.
    virtual void progressChanged (int writtenBytes, int totalBytes) = 0;
    // The last thing run() does, on every path.
    virtual void updateEnded() = 0;
    // After each exchange; the headless tool prints it with --verbose.
    virtual void exchangeCompleted (const ExchangeRecord&) {}
    // Just before the Outcome::transferError that ends an update whose
    // answers lost their rhythm (never with AnswerRhythm::inStep).
    virtual void answersOutOfStep (AnswerRhythm) {}
    // The events a machine-readable report needs besides, on the update
    // thread, never after a stop request. The identity reply, as soon as it
    // has come (supported or not):
    virtual void identityAnswered (const IdentityReply&) {}
    // An erase the unit acknowledged:
    virtual void regionErased (unsigned int /*address*/, unsigned int /*size*/) {}
    // Just before a code packet is sent again:
    virtual void packetResent (const PacketResend&) {}
};

struct _RomProcess
{
    int process;                // 0 erase, 1 write
    unsigned int address;       // first byte of the ROM region
    unsigned int size;          // size of the region
    const unsigned char* data;  // image bytes for a write, null for an erase
    unsigned int dataLength;    // image length for a write, 0 for an erase
};

// One update conversation with the device: identity, update mode, the six
// ROM operations and finish. run() is called on the update thread; the
// receive thread delivers replies to handleIncomingMidiMessage.
class SysExUpdater
{
public:
    using StopQuery = std::function<bool()>;
    using Clock = std::chrono::steady_clock;

    // What the update thread is waiting for; replies of another kind are ignored.
    enum class AwaitedReply
    {
        nothing,
        identity, // after the identity request
        status    // after a command, and while late replies to re-sent copies are absorbed
    };

    SysExUpdater (UpdateListener& listener, StopQuery shouldStop, UpdateLimits limits = {});
    ~SysExUpdater();

    // The port every command goes out through; must be set before run().
    void setOutput (MidiOutputPort* output);
    // Asked after a time-out: true when the device has gone (its port left the
    // system's list), so that the user is told Outcome::deviceDisconnected instead.
    void setDeviceGoneQuery (std::function<bool()> query);
    // The images to write. The set must outlive the update and stay
    // unchanged while it runs. totalBytes becomes the sum of their sizes.
    void setImages (const FirmwareImageSet& images);

    // The reply handler. The caller has already checked that the message came
    // from the port that was opened for this update.
    void handleIncomingMidiMessage (const juce::MidiMessage& message);

private:
    // Arms the mailbox, sends the payload as one SysEx message and waits for a
    // reply in ticks of at most 1 ms, woken at once when one arrives. The limit
    // is `pollCount` ms plus the message's time on a DIN cable; a send that
    // cannot finish by then counts as a time-out. False on a time-out; true on
    // a reply or a stop request (replyStatus is then still -1).
    bool sendAndWaitForReply (const unsigned char* payload, int length, int pollCount);

    void createRomProcessList();
    int romProcedure();
    int update_RomErase (unsigned int address, unsigned int size);
    int update_RomWrite (unsigned int address, unsigned int size, const unsigned char* data, unsigned int dataLength);

public:
    // The whole update sequence; reports through the listener and ends with updateEnded().
    void run();
    // Sends the identity request and nothing else, to check the connection.
    // Reports a time-out or an unknown device through the listener as run()
    // does and ends with updateEnded(). True when a supported device answered.
    bool identify();
    // The latest identity reply (received is false until one came). Safe to
    // call while replies arrive.
    IdentityReply getIdentityReply() const;

    // "Execute" resets the mailbox before it opens the ports.
    void resetMailbox();
    // True from the moment an exchange is armed until a reply is stored: while
    // the engine waits for the device, and after a time-out.
    bool isAwaitingReply() const { return replyStatus.load() == UpdateResult::armedOrTimedOut; }

    int getWrittenBytes() const { return writtenBytes; }

private:
    // Tests of the exchange itself reach the mailbox and the ROM steps through it.
    friend class SysExUpdaterTestPeer;

    const juce::Array<_RomProcess>& getRomProcessList() const { return romProcessList; }

    // The mailbox shared with the receive thread.
    std::atomic<int> replyStatus { 0 };
    std::atomic<int> resultCode { 0 };
    std::atomic<int> deviceModelId { 0 };

    // Status replies received since the mailbox was reset, for absorbing late replies.
    struct ReplyCount
    {
        int stored = 0;
        int refused = 0; // with a non-zero status
    };
    enum class LateReplies
    {
        settled, // every reply expected has come
        missing, // some reply expected never came
        refused,
        stopped
    };
    // The commands whose answers an echoing link may repeat, as far as the
    // engine listens for it: each kind is learnt from its first answer.
    enum class EchoedKind
    {
        none,
        updateMode,
        erase,
        codePacket
    };

    bool shouldExit() const { return shouldStop(); }
    bool deviceHasGone() const { return deviceGone != nullptr && deviceGone(); }
    void storeReply (int status, bool isStatusReply);
    ReplyCount replyCount() const { return { statusRepliesReceived.load(), repliesRefused.load() }; }
    void waitForReply (Clock::time_point deadline, ExchangeRecord& record);
    LateReplies absorbLateReplies (int expectedReplies, ReplyCount beforeFirstCopy, int& refusal);
    bool settleExpectedReplies (int copiesSent, ReplyCount beforeFirstCopy, int& status);
    void keepIdentityReply (const juce::uint8* message, int size, int tableEntry);
    juce::uint8 modelByte() const { return (juce::uint8) (deviceModelId.load() & 0xFF); }
    // The model the images are for: its identities and ROM map (the product's until images are set).
    const DeviceModel& model() const;
    int mapRomStatus (int status) const;
    int mapCommandStatus (int status) const;
    int repliesPerSend() const { return echoed[(size_t) sending] ? 2 : 1; }
    bool surplusReply() const { return statusRepliesReceived.load() > statusRepliesExpected.load(); }
    Clock::duration timeToListenForRepeats (Clock::duration roundTrip) const;
    void listenForSurplusAnswer (Clock::duration listenTime);
    Clock::duration timeToListenBeforeFinish() const;
    bool answersStayInStep (EchoedKind answered);
    void reportError (Outcome failure);
    void reportTimeOut (Outcome timeOut);
    bool sendPacketUntilAnswered (unsigned int address, const unsigned char* packetData, int& status);
    bool writeOnePacket (unsigned int address, const unsigned char* packetData);
    bool confirmLastPacket();

    bool runIdentityStage();
    bool runUpdateModeStage();
    bool runRomStage();
    void runFinishStage();

    UpdateListener& listener;
    StopQuery shouldStop;
    UpdateLimits limits;
    MidiOutputPort* midiOutput = nullptr;
    std::function<bool()> deviceGone;

    // Shared with the receive thread, beside the mailbox.
    std::atomic<AwaitedReply> awaitedReply { AwaitedReply::nothing };
    std::atomic<int> repliesRefused { 0 };
    std::atomic<int> lastRefusal { 0 };
    // The status replies every message sent asks for (two for a kind the link
    // echoes), and those received: a correct unit never answers more often.
    std::atomic<int> statusRepliesExpected { 0 };
    std::atomic<int> statusRepliesReceived { 0 };
    juce::WaitableEvent replyArrived; // signalled by the receive thread after each stored reply

    juce::HeapBlock<unsigned char> sendBuffer;
    int packetSize;
    int packetLength = 0;
    int lastPacketPayloadLength = 0; // of the code packet last sent
    unsigned int lastPacketAddress = 0;
    const unsigned char* lastPacketData = nullptr;
    unsigned int regionOffset = 0;
    int totalBytes = 0;
    int writtenBytes = 0;
    int currentAttempt = 0;
    Clock::duration lastExchangeTime {};
    Clock::duration echoListenTime {};    // set from the enter-update-mode round trip
    Clock::duration firstPacketRoundTrip {}; // of the update's first code packet answered
    EchoedKind sending = EchoedKind::none; // the kind of command being sent
    std::array<bool, 4> echoed {};         // by EchoedKind: the link repeats its answers
    std::array<bool, 4> listenedFor {};    // by EchoedKind: its first answer was listened after
    int exchangesWithMissingReplies = 0;   // a reply expected never came

    const FirmwareImageSet* images = nullptr;
    juce::Array<_RomProcess> romProcessList;

    // Written by the receive thread before it stores replyStatus; the lock is
    // held only to copy these few bytes.
    mutable std::mutex identityReplyLock;
    IdentityReply identityReply;
};

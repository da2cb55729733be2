#include "SysExUpdater.h"

#include "DeviceFirmData.h"
#include "DeviceReplies.h"
#include "SysExMessages.h"

#include "platform/SleepInhibitor.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace
{

// What the system's list of sleep inhibitors says the program is doing.
constexpr const char* sleepHeldOffReason = "Updating the unit's firmware";

// The status bytes the unit refuses a command with that the result codes tell apart.
constexpr int refusedStatus = 255;
constexpr int notInUpdateModeStatus = 11;

const unsigned char* offsetInto (const unsigned char* data, unsigned int offset)
{
    // An empty image has no bytes to point into; its one packet carries nothing.
    return data == nullptr ? nullptr : data + offset;
}

const unsigned char* bytesOf (const juce::MemoryBlock& block)
{
    return static_cast<const unsigned char*> (block.getData());
}

template <typename Duration>
SysExUpdater::Clock::duration toClock (Duration duration)
{
    return std::chrono::duration_cast<SysExUpdater::Clock::duration> (duration);
}
} // namespace

SysExUpdater::SysExUpdater (UpdateListener& l, StopQuery stopQuery, UpdateLimits updateLimits, WaitClock* givenClock)
    : shouldStop (std::move (stopQuery)),
      listener (l, shouldStop),
      limits (updateLimits),
      ownClock (givenClock == nullptr ? std::make_unique<SteadyWaitClock>() : nullptr),
      clock (givenClock != nullptr ? *givenClock : *ownClock),
      sendBuffer ((size_t) DeviceFirmData::getSizeSendbuffer(), true),
      packetSize (DeviceFirmData::getPacketSize())
{
}

SysExUpdater::~SysExUpdater() = default;

//==============================================================================
// An update as it happens: run() and its stages (each returns true when the
// update goes on, and otherwise has ended it), then the ways it ends.

Outcome SysExUpdater::run()
{
    beginUpdate();
    holdSleepOff();
    if (runIdentityStage() && runUpdateModeStage() && runRomStage())
        runFinishStage();
    sleepHold.reset(); // however it ended
    listener.updateEnded();
    return ending.value_or (Outcome::cancelled);
}

Outcome SysExUpdater::identify()
{
    beginUpdate();
    if (runIdentityStage())
        endWith (Outcome::supportedDevice);
    listener.updateEnded();
    return ending.value_or (Outcome::cancelled);
}

void SysExUpdater::beginUpdate()
{
    awaitedReply = AwaitedReply::nothing;
    tellLedger ([this] (ReplyLedger& accounts) { accounts = ReplyLedger (limits); });
    resultCode = UpdateResult::success;
    ending.reset();
    eraseSent = false;
    writtenBytes = 0;
}

void SysExUpdater::holdSleepOff()
{
    if (sleepHolderName.isEmpty())
        return;
    sleepHold = std::make_unique<platform::SleepInhibitor> (sleepHolderName.toStdString(), sleepHeldOffReason);
    if (! sleepHold->isHeld())
        listener.sleepNotHeldOff (juce::String::fromUTF8 (sleepHold->whyNotHeld().c_str()));
}

bool SysExUpdater::runIdentityStage()
{
    const auto reply = exchange (exd_id, sizeof (exd_id), limits.commandLimitMs);
    if (reply.ending != ExchangeResult::Ending::answered)
        return endUnanswered (reply, Outcome::identityTimedOut);

    listener.identityAnswered (getIdentityReply());
    return reply.status == 0 || endWith (Outcome::illegalDevice);
}

bool SysExUpdater::runUpdateModeStage()
{
    const int length = createSimpleCommand (sendBuffer, exd_versionup, modelByte());
    const auto reply = exchange (sendBuffer, length, limits.commandLimitMs);
    if (reply.ending != ExchangeResult::Ending::answered)
        return endUnanswered (reply, Outcome::updateModeTimedOut);

    resultCode = mapCommandStatus (reply.status);
    if (resultCode == UpdateResult::success)
        return answersStayInStep (CommandKind::enterUpdateMode);
    return endWith (resultCode == UpdateResult::notInUpdateMode ? Outcome::notInUpdateMode : Outcome::transferError);
}

bool SysExUpdater::runRomStage()
{
    if (shouldExit())
        return endWith (Outcome::cancelled);
    createRomProcessList();
    return romProcedure() == 0 && (! ledgerNow().answersMayRunBehind() || confirmLastPacket());
}

// A copy of an answer that comes after the check that follows its original
// would be taken as the finish command's answer: the engine listens for it first.
void SysExUpdater::runFinishStage()
{
    if (! listenForSurplusAnswer (ledgerNow().timeToListenBeforeFinish()))
    {
        endInterrupted();
        return;
    }
    if (! answersStayInStep (CommandKind::finish))
        return;

    const int length = createSimpleCommand (sendBuffer, exd_processed, modelByte());
    const auto reply = exchange (sendBuffer, length, limits.commandLimitMs);
    if (reply.ending != ExchangeResult::Ending::answered)
    {
        endUnanswered (reply, Outcome::finishTimedOut);
        return;
    }
    resultCode = mapCommandStatus (reply.status);
    endWith (resultCode == UpdateResult::success ? Outcome::completed : Outcome::transferError);
}

bool SysExUpdater::endWith (Outcome outcome)
{
    if (shouldExit()) // a stop ends the update as cancelled, however else it would have ended
        outcome = Outcome::cancelled;
    // Set first, so that the listener can ask how it left the unit.
    if (! ending.has_value())
        ending = outcome;
    // The update has ended: sleep is the system's again before the box, which may wait for hours.
    sleepHold.reset();

    if (outcome == Outcome::completed)
        listener.showCompleted (outcome);
    else if (outcome != Outcome::supportedDevice)
        listener.showError (outcome);
    return false;
}

bool SysExUpdater::endInterrupted()
{
    resultCode = UpdateResult::otherStatus;
    return endWith (shouldExit() ? Outcome::cancelled : Outcome::deviceDisconnected);
}

bool SysExUpdater::endUnanswered (const ExchangeResult& result, Outcome timeOut)
{
    if (result.ending == ExchangeResult::Ending::stopped || result.ending == ExchangeResult::Ending::disconnected)
        return endInterrupted();
    resultCode = UpdateResult::armedOrTimedOut;
    return endWith (timeOut);
}

int SysExUpdater::mapCommandStatus (int status)
{
    return status == notInUpdateModeStatus ? UpdateResult::notInUpdateMode : mapRomStatus (status);
}

int SysExUpdater::mapRomStatus (int status)
{
    if (status == 0)
        return UpdateResult::success;
    return status == refusedStatus ? UpdateResult::refused : UpdateResult::otherStatus;
}

//==============================================================================
// The ROM steps: the erases and writes of the model's plan, and each step.

void SysExUpdater::createRomProcessList()
{
    romProcessList.clearQuick();
    for (const auto& step : model().plan)
    {
        const auto& region = model().regionOf (step);
        if (step.action == UpdateStep::erase)
        {
            romProcessList.add ({ 0, region.address, region.size, nullptr, 0 });
        }
        else
        {
            const auto& image = images->get (step.index);
            romProcessList.add ({ 1, region.address, region.size, bytesOf (image), (unsigned int) image.getSize() });
        }
    }
}

int SysExUpdater::romProcedure()
{
    for (const auto& operation : romProcessList)
    {
        int result = UpdateResult::success;
        if (operation.process == 0)
            result = update_RomErase (operation.address, operation.size);
        else if (operation.process == 1)
            result = update_RomWrite (operation.address, operation.size, operation.data, operation.dataLength);

        if (result != UpdateResult::success)
            return -1;
    }
    return 0;
}

int SysExUpdater::update_RomErase (unsigned int address, unsigned int size)
{
    createRomEraseMessage (sendBuffer, modelByte(), address, size);
    const auto beforeSend = ledgerNow().tally();
    const auto reply = exchange (sendBuffer, SysExCommand::eraseSize, limits.commandLimitMs);
    if (reply.ending != ExchangeResult::Ending::answered)
    {
        endUnanswered (reply, Outcome::eraseTimedOut);
        return resultCode;
    }

    const auto status = settleLateReplies (CommandKind::erase, 1, beforeSend, reply.status, 0);
    if (! status.has_value())
        return resultCode;
    resultCode = mapRomStatus (*status);
    if (resultCode != UpdateResult::success)
        endWith (Outcome::transferError);
    else if (! answersStayInStep (CommandKind::erase))
        return resultCode = UpdateResult::otherStatus;
    else
        listener.regionErased (address, size);
    return resultCode;
}

int SysExUpdater::update_RomWrite (unsigned int address, unsigned int, const unsigned char* data, unsigned int dataLength)
{
    unsigned int offset = 0;
    do
    {
        const int length = (int) juce::jmin (dataLength - offset, (unsigned int) packetSize);
        if (! writeOnePacket (address + offset, offsetInto (data, offset), length))
            return resultCode;
        offset += (unsigned int) length;
    }
    while (offset < dataLength);

    return resultCode;
}

// Sends one code packet until it is answered (at most `limits.packetAttempts`
// times, retrying time-outs only) and settles the replies its copies ask for.
// Nothing when the update has ended here (the last attempt's time-out, a
// unit that has gone, answers out of step, a stop); otherwise the packet's
// status, whose result code is in resultCode.
std::optional<int> SysExUpdater::sendPacketUntilAnswered (unsigned int packetAddress, const unsigned char* data,
                                                          int length)
{
    const auto beforeFirstCopy = ledgerNow().tally();
    ExchangeResult reply;
    int copiesSent = 0;
    int payloadLength = 0;
    for (int attempt = 0; attempt < limits.packetAttempts; ++attempt)
    {
        if (attempt > 0)
            listener.packetResent ({ packetAddress, attempt + 1, ResendReason::noReply });
        // Built anew for every attempt: the send buffer holds only the latest message.
        payloadLength = createCodePacketMessage (sendBuffer, modelByte(), packetAddress, length, data);
        reply = exchange (sendBuffer, payloadLength, limits.packetLimitMs, attempt);
        ++copiesSent;
        if (reply.ending != ExchangeResult::Ending::timedOut)
            break; // answered, stopped, or no copy can reach a unit that has gone
    }

    if (reply.ending != ExchangeResult::Ending::answered)
    {
        endUnanswered (reply, Outcome::packetTimedOut);
        return std::nullopt;
    }

    const auto status = settleLateReplies (CommandKind::codePacket, copiesSent, beforeFirstCopy, reply.status,
                                           payloadLength);
    if (! status.has_value())
        return std::nullopt;

    resultCode = mapRomStatus (*status);
    if (*status == 0 && ! answersStayInStep (CommandKind::codePacket))
        return std::nullopt;
    return status;
}

// Writes one code packet and accounts for its acknowledgement. False when the
// update has ended here.
bool SysExUpdater::writeOnePacket (unsigned int packetAddress, const unsigned char* data, int length)
{
    const auto status = sendPacketUntilAnswered (packetAddress, data, length);
    if (! status.has_value())
        return false;
    if (*status != 0)
        return endWith (Outcome::transferError);

    writtenBytes += length;
    listener.progressChanged (writtenBytes, totalBytes);
    return true;
}

// After one exchange whose reply went missing, the answers may run a message
// behind: then the last packet's own answer is still held back, and what was
// taken as its answer may have been its predecessor's, so a last packet the
// unit ignored would look written. Sent once more, an identical copy, which
// the unit takes as a repeat, gets it written either way, and a second
// missing reply shows the lag. The last packet is the last write's, however
// many erases follow it. A plan without writes has no packet to confirm (the
// unit ignores only spoilt packets, and the finish's own check still sees a
// second missing reply): the update goes on.
bool SysExUpdater::confirmLastPacket()
{
    const auto isWrite = [] (const _RomProcess& operation) { return operation.process == 1; };
    const auto beforeFirst = std::make_reverse_iterator (romProcessList.begin());
    const auto found = std::find_if (std::make_reverse_iterator (romProcessList.end()), beforeFirst, isWrite);
    if (found == beforeFirst)
        return true;

    const auto& lastWrite = *found;
    const unsigned int offset = lastWrite.dataLength == 0
                                    ? 0
                                    : (lastWrite.dataLength - 1) / (unsigned int) packetSize * (unsigned int) packetSize;
    const unsigned int address = lastWrite.address + offset;

    listener.packetResent ({ address, 1, ResendReason::answersMayRunBehind });
    const auto status = sendPacketUntilAnswered (address, offsetInto (lastWrite.data, offset),
                                                 (int) (lastWrite.dataLength - offset));
    if (! status.has_value())
        return false;
    return *status == 0 || endWith (Outcome::transferError);
}

//==============================================================================
// Answers carry no reference to their message: the rules by which the
// engine still tells what an answer means are in ARCHITECTURE.md, "Answers
// without a reference"; the ledger keeps the accounts they need.


// Waits until every reply that the copies of a command ask for has come, or
// until none has come for `limits.writeOffAfterQuietPacketLimits` limits of a
// code packet of `packetPayloadLength` bytes (then the missing one is written off). Returns
// the status that stands: the accepted answer's, or a late refusal's; nothing
// when a stop request ended the wait, and with it the update.
std::optional<int> SysExUpdater::settleLateReplies (CommandKind kind, int copiesSent,
                                                    ReplyLedger::Tally beforeFirstCopy, int status,
                                                    int packetPayloadLength)
{
    if (status != 0)
        return status;

    const auto quietLimit = limits.writeOffAfterQuietPacketLimits
                            * toClock (limits.exchangeLimit (limits.packetLimitMs, packetPayloadLength));
    int lastReceived = ledgerNow().tally().received;
    auto quietSince = clock.now();
    for (;;)
    {
        const auto accounts = ledgerNow();
        const auto settlement = accounts.settlement (kind, copiesSent, beforeFirstCopy);
        if (settlement.state == ReplyLedger::Settlement::State::settled)
            return status;
        if (settlement.state == ReplyLedger::Settlement::State::refused)
            return settlement.refusal;
        if (interrupted())
        {
            endInterrupted();
            return std::nullopt;
        }

        if (accounts.tally().received != lastReceived)
        {
            lastReceived = accounts.tally().received;
            quietSince = clock.now();
        }
        else if (clock.now() - quietSince >= quietLimit)
        {
            tellLedger ([] (ReplyLedger& ledgerToTell) { ledgerToTell.replyWentMissing(); });
            return status;
        }
        clock.waitUntil ([this, lastReceived] { return ledgerNow().tally().received != lastReceived || interrupted(); },
                         quietSince + quietLimit);
    }
}

// False when a stop request or the unit's going ended the listening.
bool SysExUpdater::listenForSurplusAnswer (Clock::duration listenTime)
{
    clock.waitUntil ([this] { return ledgerNow().surplusReply() || interrupted(); }, clock.now() + listenTime);
    return ! interrupted();
}

// Whether the answers still keep their rhythm after an answer to `answered`,
// listening for a copy first if it is the first answer of its kind. If they
// do not, the update ends with a transfer error.
bool SysExUpdater::answersStayInStep (CommandKind answered)
{
    if (ledgerNow().wantsListeningAfter (answered))
    {
        if (! listenForSurplusAnswer (ledgerNow().echoListenTime()))
            return endInterrupted();
        tellLedger ([answered] (ReplyLedger& accounts) { accounts.listenedAfterFirstAnswer (answered); });
    }

    const auto rhythm = ledgerNow().verdict();
    if (rhythm == AnswerRhythm::inStep)
        return true;

    resultCode = UpdateResult::otherStatus;
    listener.answersOutOfStep (rhythm);
    return endWith (Outcome::transferError);
}

//==============================================================================
// One exchange: a message sent and its answer awaited.

ExchangeResult SysExUpdater::exchange (const unsigned char* payload, int length, int limitMs, int attempt)
{
    ExchangeResult result;
    if (shouldExit())
        return result;
    if (hasDeviceGone())
    {
        result.ending = ExchangeResult::Ending::disconnected;
        return result;
    }

    const auto kind = readCommand (payload, length).kind;
    const bool inStepBefore = ledgerNow().inStepNow();
    const auto started = clock.now();
    const bool replied = sendAndWaitForReply (payload, length, limitMs);
    result.roundTrip = clock.now() - started;
    result.status = replyStatus.load();

    // An answer that came before the unit went counts (a finish answered).
    if (shouldExit())
        result.ending = ExchangeResult::Ending::stopped;
    else if (result.status == -1 && hasDeviceGone())
        result.ending = ExchangeResult::Ending::disconnected;
    else if (replied && result.status == -1)
        result.ending = ExchangeResult::Ending::stopped;
    else
        result.ending = replied ? ExchangeResult::Ending::answered : ExchangeResult::Ending::timedOut;

    if (result.ending == ExchangeResult::Ending::answered && kind != CommandKind::identityRequest)
        tellLedger ([&] (ReplyLedger& accounts) {
            accounts.answered (kind, result.roundTrip, toClock (limits.exchangeLimit (limitMs, length)),
                               attempt == 0 && inStepBefore);
        });

    ExchangeRecord record;
    record.payload = payload;
    record.length = length;
    record.attempt = attempt;
    record.timedOut = result.ending == ExchangeResult::Ending::timedOut;
    record.stopped = result.ending == ExchangeResult::Ending::stopped
                     || result.ending == ExchangeResult::Ending::disconnected;
    record.replyStatus = result.status;
    record.milliseconds = std::chrono::duration<double, std::milli> (result.roundTrip).count();
    listener.exchangeCompleted (record);
    return result;
}

bool SysExUpdater::sendAndWaitForReply (const unsigned char* payload, int length, int pollCount)
{
    const auto kind = readCommand (payload, length).kind;
    awaitedReply = kind == CommandKind::identityRequest ? AwaitedReply::identity : AwaitedReply::status;
    resultCode = UpdateResult::armedOrTimedOut;
    replyStatus = -1;
    if (kind != CommandKind::identityRequest) // counted before the send: a reply may come before it returns
        tellLedger ([kind] (ReplyLedger& accounts) { accounts.commandSent (kind); });

    const auto deadline = clock.now() + limits.exchangeLimit (pollCount, length);
    // From here on the unit may be rewriting its firmware.
    eraseSent = eraseSent || kind == CommandKind::erase;
    // A send that cannot finish in time (a peer that stopped reading) is a
    // time-out of this exchange, found by the wait below.
    midiOutput->sendMessageBefore (juce::MidiMessage::createSysExMessage (payload, length), deadline);

    const auto repliedOrStopped = [this] { return replyStatus.load() != -1 || interrupted(); };
    return clock.waitUntil (repliedOrStopped, deadline);
}

//==============================================================================
// What the owner sets before an update, and asks after it.

void SysExUpdater::setOutput (MidiOutputPort* output)
{
    midiOutput = output;
}

void SysExUpdater::setImages (const FirmwareImageSet& imagesToWrite)
{
    images = &imagesToWrite;
    totalBytes = imagesToWrite.getTotalBytes();
}

const DeviceModel& SysExUpdater::model() const
{
    return images != nullptr ? images->getModel() : DeviceModels::getProduct();
}

void SysExUpdater::holdSleepOffDuringUpdates (const juce::String& programName)
{
    sleepHolderName = programName;
}

bool SysExUpdater::leftFirmwareIncomplete() const
{
    return eraseSent && ending.has_value() && *ending != Outcome::completed;
}

//==============================================================================
// The receive thread's side: the mailbox, the unit's going, the replies, and
// the ledger it shares with the update thread.

void SysExUpdater::resetMailbox()
{
    awaitedReply = AwaitedReply::nothing; // nothing sent yet: no reply can answer anything
    replyStatus = 0;
    deviceGone = false;
}

void SysExUpdater::deviceDisconnected()
{
    deviceGone = true;
    clock.wake();
}

void SysExUpdater::handleIncomingMidiMessage (const juce::MidiMessage& message)
{
    const auto reply = readDeviceReply (message);

    // A reply counts only for what the update thread asked: an identity reply
    // answers nothing but the identity request, a status reply only a command
    // (sent once the identity has set the model byte it must carry).
    const auto awaited = awaitedReply.load();

    if (reply.kind == DeviceReply::Kind::status)
    {
        if (awaited == AwaitedReply::status && reply.modelByte == deviceModelId.load())
            storeReply (reply.status, true);
        return;
    }

    if (reply.kind != DeviceReply::Kind::identity || awaited != AwaitedReply::identity)
        return;

    // The device table entry whose identity the reply carries, or -1.
    const int entry = model().findIdentity (reply.identity.data());
    keepIdentityReply (reply, entry);
    if (entry < 0)
    {
        storeReply (UpdateResult::otherStatus, false);
        return;
    }
    // The model byte is published before the status, so whoever sees status 0
    // also sees the model byte that belongs to it.
    deviceModelId.store (model().identities[(size_t) entry][0]);
    storeReply (0, false);
}

// Counts a status reply (before the mailbox is filled, so that whoever sees
// the status finds it counted), fills the mailbox and wakes the update thread.
void SysExUpdater::storeReply (int status, bool isStatusReply)
{
    if (isStatusReply)
        tellLedger ([status] (ReplyLedger& accounts) { accounts.statusReplyReceived (status); });
    replyStatus.store (status);
    clock.wake();
}

void SysExUpdater::keepIdentityReply (const DeviceReply& reply, int tableEntry)
{
    const std::lock_guard<std::mutex> guard (identityReplyLock);
    identityReply.received = true;
    identityReply.tableEntry = tableEntry;
    identityReply.identity = reply.identity;
    identityReply.softwareRevision = reply.softwareRevision;
}

IdentityReply SysExUpdater::getIdentityReply() const
{
    const std::lock_guard<std::mutex> guard (identityReplyLock);
    return identityReply;
}

ReplyLedger SysExUpdater::ledgerNow() const
{
    const std::lock_guard<std::mutex> guard (ledgerLock);
    return ledger;
}

template <typename Change>
void SysExUpdater::tellLedger (Change change)
{
    const std::lock_guard<std::mutex> guard (ledgerLock);
    change (ledger);
}

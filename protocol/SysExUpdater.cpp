#include "SysExUpdater.h"

#include "DeviceFirmData.h"
#include "SysExMessages.h"

#include <chrono>
#include <thread>
#include <utility>

namespace
{
constexpr int packetAttempts = 7; // a code packet is sent at most this often
constexpr int minimumReplySize = 6;
constexpr int minimumIdentityReplySize = 10;
constexpr int identityOffset = 6;
constexpr int softwareRevisionOffset = 10;

constexpr int sysExFramingBytes = 2;               // F0 and F7 cross the cable too
constexpr auto tick = std::chrono::milliseconds (1);
// How long the update thread yields, rather than sleeps, while it waits for a
// reply. A reply from an in-process device takes tens of microseconds; a
// thread that sleeps for it must be woken, which costs more than that where
// wake-ups are slow (about 0.13 ms an exchange under Wine). A slower link
// costs this much processor time an exchange: 35 ms of a whole update.
constexpr auto replySpin = std::chrono::microseconds (200);
// An echoed answer follows its original by the answer's own time on the wire,
// 2.6 ms on a DIN cable, and by however long a busy computer takes to hand it
// on: listening for one never needs to last longer than this, however long
// the device itself takes to answer.
constexpr auto longestEchoListen = std::chrono::milliseconds (50);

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
} // namespace

juce::String describeAnswerRhythm (AnswerRhythm rhythm)
{
    switch (rhythm)
    {
        case AnswerRhythm::inStep: break;
        case AnswerRhythm::cameTwice:
            return "The unit's answers came twice, so the updater could not tell which message each answer "
                   "belonged to and stopped before the finish command. The update must be run again, over a "
                   "MIDI connection that does not echo or merge the unit's messages.";
        case AnswerRhythm::ranBehind:
            return "The unit's answers ran behind its messages (or were lost more than once), so the updater "
                   "could not tell which packet each answer belonged to and stopped before the finish command. "
                   "The update must be run again; if this repeats, use another MIDI interface.";
    }
    return {};
}

std::chrono::microseconds UpdateLimits::exchangeLimit (int limitMs, int payloadLength) const
{
    const double wireMs = wireMsPerByte * (payloadLength + sysExFramingBytes);
    return std::chrono::microseconds ((juce::int64) ((limitMs + wireMs) * 1000.0));
}

//==============================================================================
SysExUpdater::SysExUpdater (UpdateListener& l, StopQuery stopQuery, UpdateLimits updateLimits)
    : listener (l),
      shouldStop (std::move (stopQuery)),
      limits (updateLimits),
      sendBuffer ((size_t) DeviceFirmData::getSizeSendbuffer(), true),
      packetSize (DeviceFirmData::getPacketSize())
{
}

SysExUpdater::~SysExUpdater() = default;

void SysExUpdater::setOutput (MidiOutputPort* output)
{
    midiOutput = output;
}

void SysExUpdater::setDeviceGoneQuery (std::function<bool()> query)
{
    deviceGone = std::move (query);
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

void SysExUpdater::resetMailbox()
{
    awaitedReply = AwaitedReply::nothing; // nothing sent yet: no reply can answer anything
    resultCode = 0;
    replyStatus = 0;
    statusRepliesExpected = 0;
    statusRepliesReceived = 0;
    repliesRefused = 0;
}

//==============================================================================
void SysExUpdater::handleIncomingMidiMessage (const juce::MidiMessage& message)
{
    if (! message.isSysEx())
        return;

    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < minimumReplySize)
        return;

    // A reply counts only for what the update thread asked: an identity reply
    // answers nothing but the identity request, a status reply only a command
    // (sent once the identity has set the model byte it must carry).
    const auto awaited = awaitedReply.load();

    if (bytes[1] == DeviceFirmData::getManufacturerId())
    {
        if (awaited == AwaitedReply::status && bytes[3] == deviceModelId.load() && bytes[4] == 0x00)
            storeReply (bytes[5], true);
        return;
    }

    const bool isIdentityReply = bytes[1] == 0x7E && size >= minimumIdentityReplySize
                                 && bytes[3] == 0x06 && bytes[4] == 0x02;
    if (! isIdentityReply || awaited != AwaitedReply::identity)
        return;

    // The device table entry whose identity stands in bytes 6..9, or -1.
    const int entry = model().findIdentity (bytes + identityOffset);
    keepIdentityReply (bytes, size, entry);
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

// Fills the mailbox, counts the reply (the refusal first, so that whoever
// sees a refusal counted finds its status), and wakes the update thread.
void SysExUpdater::storeReply (int status, bool isStatusReply)
{
    if (status != 0)
    {
        lastRefusal.store (status);
        ++repliesRefused;
    }
    if (isStatusReply)
        ++statusRepliesReceived;
    replyStatus.store (status);
    replyArrived.signal();
}

void SysExUpdater::keepIdentityReply (const juce::uint8* message, int size, int tableEntry)
{
    // The software revision runs from byte 10 up to the closing F7.
    const int revisionEnd = juce::jmax (softwareRevisionOffset, message[size - 1] == 0xF7 ? size - 1 : size);

    const std::lock_guard<std::mutex> guard (identityReplyLock);
    identityReply.received = true;
    identityReply.tableEntry = tableEntry;
    std::copy (message + identityOffset, message + identityOffset + 4, identityReply.identity.begin());
    identityReply.softwareRevision.assign (message + softwareRevisionOffset, message + revisionEnd);
}

IdentityReply SysExUpdater::getIdentityReply() const
{
    const std::lock_guard<std::mutex> guard (identityReplyLock);
    return identityReply;
}

bool SysExUpdater::sendAndWaitForReply (const unsigned char* payload, int length, int pollCount)
{
    awaitedReply = isIdentityRequest (payload, length) ? AwaitedReply::identity : AwaitedReply::status;
    resultCode = UpdateResult::armedOrTimedOut;
    replyStatus = -1;
    if (awaitedReply.load() == AwaitedReply::status)
        statusRepliesExpected += repliesPerSend(); // before the send: a reply may come before it returns

    const auto started = Clock::now();
    const auto deadline = started + limits.exchangeLimit (pollCount, length);

    ExchangeRecord record;
    record.payload = payload;
    record.length = length;
    record.attempt = currentAttempt;

    // A send that cannot finish in time (a peer that stopped reading) is a
    // time-out of this exchange, found by the wait below.
    midiOutput->sendMessageBefore (juce::MidiMessage::createSysExMessage (payload, length), deadline);
    waitForReply (deadline, record);

    record.replyStatus = replyStatus.load();
    lastExchangeTime = Clock::now() - started;
    record.milliseconds = std::chrono::duration<double, std::milli> (lastExchangeTime).count();
    listener.exchangeCompleted (record);
    return ! record.timedOut;
}

// Yields for the first replySpin, then waits in ticks of at most 1 ms; the
// receive thread's signal ends a tick at once. A time-out or a stop request
// is noted in the record.
void SysExUpdater::waitForReply (Clock::time_point deadline, ExchangeRecord& record)
{
    const auto spinUntil = Clock::now() + replySpin;
    for (;;)
    {
        if (replyStatus.load() != -1)
            return;
        if (shouldExit())
        {
            record.stopped = true;
            return;
        }
        if (Clock::now() >= deadline)
        {
            record.timedOut = true;
            return;
        }
        if (Clock::now() < spinUntil)
            std::this_thread::yield();
        else
            replyArrived.wait ((int) tick.count());
    }
}

// The device's replies carry no packet number, so after a packet has been
// sent more than once, a late reply to an earlier copy would look exactly like
// the answer to the next message. The next message therefore waits until every
// copy is accounted for: one reply each (two on a link that echoes them), or
// twice the packet's time limit without any further reply (the copies went out
// one limit apart, so their replies come about one limit apart; what is still
// missing then was lost). A late refusal ends the write as any refusal does; a
// stop request ends the wait. A reply that never came is reported as missing:
// it may still be on its way, behind the answers to later messages.
SysExUpdater::LateReplies SysExUpdater::absorbLateReplies (int expectedReplies, ReplyCount beforeFirstCopy,
                                                           int& refusal)
{
    const auto quietLimit = 2 * limits.exchangeLimit (limits.packetLimitMs, lastPacketPayloadLength);
    auto lastSeen = replyCount();
    auto quietSince = Clock::now();

    for (;;)
    {
        const auto now = replyCount();
        if (now.refused > beforeFirstCopy.refused)
        {
            refusal = lastRefusal.load();
            return LateReplies::refused;
        }
        if (now.stored - beforeFirstCopy.stored >= expectedReplies)
            return LateReplies::settled;
        if (shouldExit())
            return LateReplies::stopped;

        if (now.stored != lastSeen.stored)
        {
            lastSeen = now;
            quietSince = Clock::now();
        }
        else if (Clock::now() - quietSince >= quietLimit)
        {
            return LateReplies::missing;
        }
        replyArrived.wait ((int) tick.count());
    }
}

// After an accepted answer: waits for every other reply the copies sent ask
// for, if any. `status` becomes a late refusal's. False when a stop request
// ended the wait.
bool SysExUpdater::settleExpectedReplies (int copiesSent, ReplyCount beforeFirstCopy, int& status)
{
    const int expected = copiesSent * repliesPerSend();
    if (status != 0 || expected <= 1)
        return true;
    switch (absorbLateReplies (expected, beforeFirstCopy, status))
    {
        case LateReplies::settled: break;
        case LateReplies::missing: ++exchangesWithMissingReplies; break;
        case LateReplies::refused: break; // status holds the refusal
        case LateReplies::stopped: return false;
    }
    return true;
}

//==============================================================================
int SysExUpdater::mapRomStatus (int status) const
{
    if (status == 0)
        return UpdateResult::success;
    return status == refusedStatus ? UpdateResult::refused : UpdateResult::otherStatus;
}

int SysExUpdater::mapCommandStatus (int status) const
{
    return status == notInUpdateModeStatus ? UpdateResult::notInUpdateMode : mapRomStatus (status);
}

//==============================================================================
// The answers carry no reference to their message, so the engine counts them
// against the replies its messages ask for.
//
// A unit answers each message once; a link that echoes answers delivers them
// twice, and the copy would be taken as the answer to the next message, hiding
// a packet the unit ignored. The copy follows its original within a round trip
// of the link, so after the first answer of each kind of command (enter update
// mode, erase, code packet) the engine listens for as long as the
// enter-update-mode round trip took (at least 10 ms, at most 50 ms) before it
// sends anything more. A copy heard then shows that the
// link echoes that kind: from then on each such message asks for two replies,
// and the next message waits until both have come, so the update goes on in
// step. This costs at most 150 ms per update, and the listening before the
// finish command (timeToListenBeforeFinish) about 10 ms more in step. Any other
// surplus, or an echo that arrives only after the listening, ends the update
// at the next check: the engine no longer knows which message an answer
// belongs to.
//
// A link that holds each answer until the next message reaches the unit looks
// like a unit that lost a reply: a packet times out, its copy is answered, and
// a reply never comes. Once replies have gone missing in two exchanges, the
// answers may run a message behind, so a packet the unit ignored may have been
// taken as answered: the update ends before the finish command.

// The round trip of a short message covers the echo's lag on the same link.
SysExUpdater::Clock::duration SysExUpdater::timeToListenForRepeats (Clock::duration roundTrip) const
{
    const auto floor = std::chrono::duration_cast<Clock::duration> (
        std::chrono::duration<double, std::milli> (limits.echoListenFloorMs));
    return std::max (floor, std::min<Clock::duration> (roundTrip, longestEchoListen));
}

void SysExUpdater::listenForSurplusAnswer (Clock::duration listenTime)
{
    const auto deadline = Clock::now() + listenTime;
    while (! surplusReply() && ! shouldExit())
    {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        if (left >= tick)
            replyArrived.wait ((int) tick.count());
        else
            std::this_thread::yield(); // the product's round trips can be shorter than a tick
    }
}

// Whether the answers still keep their rhythm after an answer to `answered`,
// listening for a copy first if it is the first answer of its kind. If they
// do not, the update ends with a transfer error.
bool SysExUpdater::answersStayInStep (EchoedKind answered)
{
    if (answered != EchoedKind::none && ! std::exchange (listenedFor[(size_t) answered], true))
    {
        listenForSurplusAnswer (echoListenTime);
        if (surplusReply())
        {
            echoed[(size_t) answered] = true;
            ++statusRepliesExpected; // the answer just taken asked for its copy too
        }
    }

    const auto rhythm = surplusReply() ? AnswerRhythm::cameTwice
                        : exchangesWithMissingReplies >= 2 ? AnswerRhythm::ranBehind
                                                           : AnswerRhythm::inStep;
    if (rhythm == AnswerRhythm::inStep)
        return true;

    resultCode = UpdateResult::otherStatus;
    if (! shouldExit())
        listener.answersOutOfStep (rhythm);
    reportError (Outcome::transferError);
    return false;
}

void SysExUpdater::reportError (Outcome failure)
{
    // Once the update has been asked to stop, nobody is told anything.
    if (! shouldExit())
        listener.showError (failure);
}

void SysExUpdater::reportTimeOut (Outcome timeOut)
{
    reportError (deviceHasGone() ? Outcome::deviceDisconnected : timeOut);
}

//==============================================================================
void SysExUpdater::createRomProcessList()
{
    const auto erase = [this] (RomRegionId regionId) {
        const auto& region = model().getRomRegion (regionId);
        return _RomProcess { 0, region.address, region.size, nullptr, 0 };
    };
    const auto write = [this] (RomRegionId regionId, FirmwareImage imageId) {
        const auto& region = model().getRomRegion (regionId);
        const auto& image = images->get (imageId);
        return _RomProcess { 1, region.address, region.size, bytesOf (image), (unsigned int) image.getSize() };
    };

    romProcessList.clearQuick();
    romProcessList.add (erase (RomRegionId::main));
    romProcessList.add (erase (RomRegionId::mainInfo));
    romProcessList.add (write (RomRegionId::mainInfo, FirmwareImage::mainInfo));
    romProcessList.add (erase (RomRegionId::preset));
    romProcessList.add (write (RomRegionId::preset, FirmwareImage::preset));
    romProcessList.add (write (RomRegionId::main, FirmwareImage::main));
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
    if (shouldExit())
        return resultCode;

    currentAttempt = 0;
    sending = EchoedKind::erase;
    const auto beforeSend = replyCount();
    if (! sendAndWaitForReply (sendBuffer, SysExCommand::eraseSize, limits.commandLimitMs))
    {
        reportTimeOut (Outcome::eraseTimedOut);
        return UpdateResult::armedOrTimedOut;
    }

    int status = replyStatus;
    if (! settleExpectedReplies (1, beforeSend, status))
        return resultCode = UpdateResult::otherStatus; // a wait ended by a stop request
    resultCode = mapRomStatus (status);
    if (resultCode != UpdateResult::success)
        reportError (Outcome::transferError);
    else if (! answersStayInStep (EchoedKind::erase))
        return UpdateResult::otherStatus;
    else if (! shouldExit())
        listener.regionErased (address, size);
    return resultCode;
}

int SysExUpdater::update_RomWrite (unsigned int address, unsigned int, const unsigned char* data, unsigned int dataLength)
{
    regionOffset = 0;
    do
    {
        if (shouldExit())
            return resultCode;

        const unsigned int remaining = dataLength - regionOffset;
        packetLength = remaining < (unsigned int) packetSize ? (int) remaining : packetSize;

        if (! writeOnePacket (address + regionOffset, offsetInto (data, regionOffset)))
            return resultCode;
    }
    while (regionOffset < dataLength);

    return resultCode;
}

// Sends one code packet until it is answered (at most seven attempts, retrying
// time-outs only) and settles the replies its copies ask for. False when the
// write must end now: a seventh time-out, a device that has gone, or answers
// out of step (already reported). `status` is the packet's answer.
bool SysExUpdater::sendPacketUntilAnswered (unsigned int packetAddress, const unsigned char* packetData, int& status)
{
    sending = EchoedKind::codePacket;
    const auto beforeFirstCopy = replyCount();
    int copiesSent = 0;
    bool answered = false;
    for (currentAttempt = 0; currentAttempt < packetAttempts && ! answered; ++currentAttempt)
    {
        if (shouldExit()) // a stop request that came with a time-out: send nothing more
            break;
        if (currentAttempt > 0)
            listener.packetResent ({ packetAddress, currentAttempt + 1, ResendReason::noReply });
        // Built anew for every attempt: the send buffer holds only the latest message.
        lastPacketPayloadLength = createCodePacketMessage (sendBuffer, modelByte(), packetAddress, packetLength, packetData);
        answered = sendAndWaitForReply (sendBuffer, lastPacketPayloadLength, limits.packetLimitMs);
        if (answered && firstPacketRoundTrip == Clock::duration::zero())
            firstPacketRoundTrip = lastExchangeTime;
        ++copiesSent;
        if (! answered && deviceHasGone())
            break; // no copy can reach a device that is no longer there
    }
    currentAttempt = 0;

    if (! answered)
    {
        reportTimeOut (Outcome::packetTimedOut);
        resultCode = UpdateResult::armedOrTimedOut;
        return false;
    }

    status = replyStatus;
    if (! settleExpectedReplies (copiesSent, beforeFirstCopy, status))
    {
        resultCode = UpdateResult::otherStatus; // a wait ended by a stop request
        return false;
    }

    resultCode = mapRomStatus (status);
    return status != 0 || answersStayInStep (EchoedKind::codePacket);
}

// Writes one code packet and accounts for its acknowledgement. False when the
// write must end now (already reported).
bool SysExUpdater::writeOnePacket (unsigned int packetAddress, const unsigned char* packetData)
{
    lastPacketAddress = packetAddress;
    lastPacketData = packetData;
    int status = 0;
    if (! sendPacketUntilAnswered (packetAddress, packetData, status))
        return false;

    if (status == 0)
    {
        regionOffset += (unsigned int) packetLength;
        writtenBytes += packetLength;
    }
    else if (! shouldExit())
    {
        reportError (Outcome::transferError);
        return false;
    }

    if (! shouldExit())
        listener.progressChanged (writtenBytes, totalBytes);
    return true;
}

// After one exchange whose reply went missing, the answers may run a message
// behind: then the last packet's own answer is still held back, and what was
// taken as its answer may have been its predecessor's, so a last packet the
// unit ignored would look written. Sent once more, an identical copy, which
// the unit takes as a repeat, gets it written either way, and a second
// missing reply shows the lag.
bool SysExUpdater::confirmLastPacket()
{
    if (! shouldExit())
        listener.packetResent ({ lastPacketAddress, 1, ResendReason::answersMayRunBehind });
    int status = 0;
    if (! sendPacketUntilAnswered (lastPacketAddress, lastPacketData, status))
        return false;
    if (status == 0)
        return true;
    resultCode = mapRomStatus (status);
    reportError (Outcome::transferError);
    return false;
}

//==============================================================================
void SysExUpdater::run()
{
    echoed = {};
    listenedFor = {};
    exchangesWithMissingReplies = 0;
    firstPacketRoundTrip = {};
    if (runIdentityStage() && runUpdateModeStage() && runRomStage())
        runFinishStage();
    listener.updateEnded();
}

bool SysExUpdater::identify()
{
    const bool supported = runIdentityStage();
    listener.updateEnded();
    return supported;
}

bool SysExUpdater::runIdentityStage()
{
    if (shouldExit())
        return false;
    if (! sendAndWaitForReply (exd_id, sizeof (exd_id), limits.commandLimitMs))
    {
        reportTimeOut (Outcome::identityTimedOut);
        return false;
    }
    if (replyStatus != -1 && ! shouldExit())
        listener.identityAnswered (getIdentityReply());
    if (replyStatus != 0)
    {
        reportError (Outcome::illegalDevice);
        return false;
    }
    return true;
}

bool SysExUpdater::runUpdateModeStage()
{
    if (shouldExit())
        return false;
    const int length = createSimpleCommand (sendBuffer, exd_versionup, modelByte());
    sending = EchoedKind::updateMode;
    if (! sendAndWaitForReply (sendBuffer, length, limits.commandLimitMs))
    {
        reportTimeOut (Outcome::updateModeTimedOut);
        return false;
    }
    resultCode = mapCommandStatus (replyStatus);
    if (resultCode == UpdateResult::success)
    {
        echoListenTime = timeToListenForRepeats (lastExchangeTime);
        return answersStayInStep (EchoedKind::updateMode);
    }
    reportError (resultCode == UpdateResult::notInUpdateMode ? Outcome::notInUpdateMode : Outcome::transferError);
    return false;
}

bool SysExUpdater::runRomStage()
{
    if (shouldExit())
        return false;
    createRomProcessList();
    return romProcedure() == 0 && (exchangesWithMissingReplies == 0 || confirmLastPacket());
}

// A copy of an answer that comes after the check that follows its original
// is taken as the next message's answer, and from then on each answer is
// taken for the message after its own. The last packet's own answer is then
// still on its way when the last check has passed, and would be taken as the
// finish command's. It comes one true round trip after the last packet went
// out, and the first packet's round trip is a true one: its answer is the
// first of its kind, listened after. Before the finish, the engine therefore
// listens for the part of that round trip the last packet's exchange has not
// taken, plus the echo listening as a margin; at most one packet's limit.
// In step, that is little more than the echo listening.
SysExUpdater::Clock::duration SysExUpdater::timeToListenBeforeFinish() const
{
    const auto packetLimit = std::chrono::duration_cast<Clock::duration> (
        limits.exchangeLimit (limits.packetLimitMs, lastPacketPayloadLength));
    const auto restOfTrueRoundTrip = std::max (Clock::duration::zero(), firstPacketRoundTrip - lastExchangeTime);
    return std::min (packetLimit, echoListenTime + restOfTrueRoundTrip);
}

void SysExUpdater::runFinishStage()
{
    if (shouldExit())
        return;
    listenForSurplusAnswer (timeToListenBeforeFinish());
    if (shouldExit() || ! answersStayInStep (EchoedKind::none))
        return;
    const int length = createSimpleCommand (sendBuffer, exd_processed, modelByte());
    sending = EchoedKind::none;
    if (! sendAndWaitForReply (sendBuffer, length, limits.commandLimitMs))
    {
        reportTimeOut (Outcome::finishTimedOut);
        return;
    }
    resultCode = mapCommandStatus (replyStatus);
    if (resultCode != UpdateResult::success)
    {
        reportError (Outcome::transferError);
        return;
    }
    if (! shouldExit())
        listener.showCompleted (Outcome::completed);
}

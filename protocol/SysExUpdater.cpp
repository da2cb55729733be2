#include "SysExUpdater.h"

#include "DeviceFirmData.h"
#include "SysExMessages.h"

#include <chrono>

namespace
{
constexpr int packetAttempts = 7; // a code packet is sent at most this often
constexpr int minimumReplySize = 6;
constexpr int minimumIdentityReplySize = 10;
constexpr int identityOffset = 6;
constexpr int softwareRevisionOffset = 10;

constexpr int sysExFramingBytes = 2;               // F0 and F7 cross the cable too
constexpr auto tick = std::chrono::milliseconds (1);

const juce::String transferError ("Transfer error occurred.");
const juce::String deviceDisconnected ("Device disconnected.");

juce::String timeOutError (int exchange)
{
    return "Time out error(" + juce::String (exchange) + ")";
}

// The device table entry whose identity stands in bytes 6..9, or -1.
int findDeviceTableEntry (const juce::uint8* message)
{
    for (int entry = 0; entry < DeviceFirmData::getDeviceNum(); ++entry)
    {
        unsigned char identity[4];
        DeviceFirmData::getDeviceId_4Byte (entry, identity);
        if (std::equal (identity, identity + 4, message + identityOffset))
            return entry;
    }
    return -1;
}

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

std::chrono::microseconds UpdateLimits::exchangeLimit (int pollCount, int payloadLength) const
{
    const double wireMs = wireMsPerByte * (payloadLength + sysExFramingBytes);
    return std::chrono::microseconds ((juce::int64) ((pollCount + wireMs) * 1000.0));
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

void SysExUpdater::setImages (const juce::MemoryBlock& main, const juce::MemoryBlock& mainInfo, const juce::MemoryBlock& preset)
{
    mainImage = &main;
    mainInfoImage = &mainInfo;
    presetImage = &preset;
    totalBytes = (int) (main.getSize() + mainInfo.getSize() + preset.getSize());
}

void SysExUpdater::resetMailbox()
{
    awaitedReply = AwaitedReply::nothing; // nothing sent yet: no reply can answer anything
    resultCode = 0;
    replyStatus = 0;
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
            storeReply (bytes[5]);
        return;
    }

    const bool isIdentityReply = bytes[1] == 0x7E && size >= minimumIdentityReplySize
                                 && bytes[3] == 0x06 && bytes[4] == 0x02;
    if (! isIdentityReply || awaited != AwaitedReply::identity)
        return;

    const int entry = findDeviceTableEntry (bytes);
    keepIdentityReply (bytes, size, entry);
    if (entry < 0)
    {
        storeReply (UpdateResult::otherStatus);
        return;
    }
    // The model byte is published before the status, so whoever sees status 0
    // also sees the model byte that belongs to it.
    deviceModelId.store (DeviceFirmData::getDeviceId (entry));
    storeReply (0);
}

// Fills the mailbox, counts the reply (the refusal first, so that whoever
// sees a refusal counted finds its status), and wakes the update thread.
void SysExUpdater::storeReply (int status)
{
    if (status != 0)
    {
        lastRefusal.store (status);
        ++repliesRefused;
    }
    replyStatus.store (status);
    ++repliesStored;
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
    record.milliseconds = std::chrono::duration<double, std::milli> (Clock::now() - started).count();
    listener.exchangeCompleted (record);
    return ! record.timedOut;
}

// Waits in ticks of at most 1 ms; the receive thread's signal ends a tick at
// once. A time-out or a stop request is noted in the record.
void SysExUpdater::waitForReply (Clock::time_point deadline, ExchangeRecord& record)
{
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
        replyArrived.wait ((int) tick.count());
    }
}

// The device's replies carry no packet number, so after a packet has been
// sent more than once, a late reply to an earlier copy would look exactly like
// the answer to the next message. The next message therefore waits until every
// copy is accounted for: one reply each, or twice the packet's time limit
// without any further reply (the copies went out one limit apart, so their
// replies come about one limit apart; what is still missing then was lost).
// A late refusal ends the write as any refusal does; a stop request ends the
// wait.
SysExUpdater::LateReplies SysExUpdater::absorbLateReplies (int copiesSent, ReplyCount beforeFirstCopy, int& refusal)
{
    const auto quietLimit = 2 * limits.exchangeLimit (limits.packetPolls, lastPacketPayloadLength);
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
        if (now.stored - beforeFirstCopy.stored >= copiesSent)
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
            return LateReplies::settled;
        }
        replyArrived.wait ((int) tick.count());
    }
}

//==============================================================================
int SysExUpdater::mapRomStatus (int status) const
{
    if (status == 0)
        return UpdateResult::success;
    return status == 255 ? UpdateResult::status255 : UpdateResult::otherStatus;
}

int SysExUpdater::mapCommandStatus (int status) const
{
    return status == 11 ? UpdateResult::status11 : mapRomStatus (status);
}

void SysExUpdater::reportError (const juce::String& message)
{
    // Once the update has been asked to stop, nobody is told anything.
    if (! shouldExit())
        listener.showError (message);
}

void SysExUpdater::reportTimeOut (int exchange)
{
    reportError (deviceHasGone() ? deviceDisconnected : timeOutError (exchange));
}

//==============================================================================
void SysExUpdater::createRomProcessList()
{
    const auto erase = [] (RomRegionId regionId) {
        const auto& region = DeviceFirmData::getRomRegion (regionId);
        return _RomProcess { 0, region.address, region.size, nullptr, 0 };
    };
    const auto write = [] (RomRegionId regionId, const juce::MemoryBlock* image) {
        const auto& region = DeviceFirmData::getRomRegion (regionId);
        return _RomProcess { 1, region.address, region.size, bytesOf (*image), (unsigned int) image->getSize() };
    };

    romProcessList.clearQuick();
    romProcessList.add (erase (RomRegionId::main));
    romProcessList.add (erase (RomRegionId::mainInfo));
    romProcessList.add (write (RomRegionId::mainInfo, mainInfoImage));
    romProcessList.add (erase (RomRegionId::preset));
    romProcessList.add (write (RomRegionId::preset, presetImage));
    romProcessList.add (write (RomRegionId::main, mainImage));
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
    if (! sendAndWaitForReply (sendBuffer, SysExCommand::eraseSize, limits.commandPolls))
    {
        reportTimeOut (3);
        return UpdateResult::armedOrTimedOut;
    }

    resultCode = mapRomStatus (replyStatus);
    if (resultCode != UpdateResult::success)
        reportError (transferError);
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
// time-outs only) and accounts for an acknowledgement. False when the write
// must end now: a seventh time-out, a device that has gone or an error status
// (already reported).
bool SysExUpdater::writeOnePacket (unsigned int packetAddress, const unsigned char* packetData)
{
    const auto beforeFirstCopy = replyCount();
    int copiesSent = 0;
    bool answered = false;
    for (currentAttempt = 0; currentAttempt < packetAttempts && ! answered; ++currentAttempt)
    {
        if (shouldExit()) // a stop request that came with a time-out: send nothing more
            break;
        // Built anew for every attempt: the send buffer holds only the latest message.
        lastPacketPayloadLength = createCodePacketMessage (sendBuffer, modelByte(), packetAddress, packetLength, packetData);
        answered = sendAndWaitForReply (sendBuffer, lastPacketPayloadLength, limits.packetPolls);
        ++copiesSent;
        if (! answered && deviceHasGone())
            break; // no copy can reach a device that is no longer there
    }
    currentAttempt = 0;

    if (! answered)
    {
        reportTimeOut (4);
        resultCode = UpdateResult::armedOrTimedOut;
        return false;
    }

    int status = replyStatus;
    if (status == 0 && copiesSent > 1)
    {
        switch (absorbLateReplies (copiesSent, beforeFirstCopy, status))
        {
            case LateReplies::settled: break;
            case LateReplies::refused: break; // status holds the refusal
            case LateReplies::stopped:
                resultCode = UpdateResult::otherStatus; // a wait ended by a stop request
                return false;
        }
    }

    resultCode = mapRomStatus (status);
    if (status == 0)
    {
        regionOffset += (unsigned int) packetLength;
        writtenBytes += packetLength;
    }
    else if (! shouldExit())
    {
        reportError (transferError);
        return false;
    }

    if (! shouldExit())
        listener.progressChanged (writtenBytes, totalBytes);
    return true;
}

//==============================================================================
void SysExUpdater::run()
{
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
    if (! sendAndWaitForReply (exd_id, sizeof (exd_id), limits.commandPolls))
    {
        reportTimeOut (1);
        return false;
    }
    if (replyStatus != 0)
    {
        reportError ("Illegal device connected.");
        return false;
    }
    return true;
}

bool SysExUpdater::runUpdateModeStage()
{
    if (shouldExit())
        return false;
    const int length = createSimpleCommand (sendBuffer, exd_versionup, modelByte());
    if (! sendAndWaitForReply (sendBuffer, length, limits.commandPolls))
    {
        reportTimeOut (2);
        return false;
    }
    resultCode = mapCommandStatus (replyStatus);
    if (resultCode == UpdateResult::success)
        return true;
    reportError (resultCode == UpdateResult::status11 ? "Please use the firmware update mode." : transferError);
    return false;
}

bool SysExUpdater::runRomStage()
{
    if (shouldExit())
        return false;
    createRomProcessList();
    return romProcedure() == 0;
}

void SysExUpdater::runFinishStage()
{
    if (shouldExit())
        return;
    const int length = createSimpleCommand (sendBuffer, exd_processed, modelByte());
    if (! sendAndWaitForReply (sendBuffer, length, limits.commandPolls))
    {
        reportTimeOut (5);
        return;
    }
    resultCode = mapCommandStatus (replyStatus);
    if (resultCode != UpdateResult::success)
    {
        reportError (transferError);
        return;
    }
    if (! shouldExit())
        listener.showCompleted ("Firmware update completed!");
}

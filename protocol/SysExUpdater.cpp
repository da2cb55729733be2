#include "SysExUpdater.h"

#include "DeviceFirmData.h"
#include "SysExMessages.h"

namespace
{
constexpr int packetAttempts = 7; // a code packet is sent at most this often
constexpr int minimumReplySize = 6;
constexpr int minimumIdentityReplySize = 10;
constexpr int identityOffset = 6;
constexpr int softwareRevisionOffset = 10;

const juce::String transferError ("Transfer error occurred.");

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

void SysExUpdater::setImages (const juce::MemoryBlock& main, const juce::MemoryBlock& mainInfo, const juce::MemoryBlock& preset)
{
    mainImage = &main;
    mainInfoImage = &mainInfo;
    presetImage = &preset;
    totalBytes = (int) (main.getSize() + mainInfo.getSize() + preset.getSize());
}

void SysExUpdater::resetMailbox()
{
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

    if (bytes[1] == DeviceFirmData::getManufacturerId())
    {
        if (bytes[3] == deviceModelId.load() && bytes[4] == 0x00)
            replyStatus.store (bytes[5]);
        return;
    }

    const bool isIdentityReply = bytes[1] == 0x7E && size >= minimumIdentityReplySize
                                 && bytes[3] == 0x06 && bytes[4] == 0x02;
    if (! isIdentityReply)
        return;

    const int entry = findDeviceTableEntry (bytes);
    keepIdentityReply (bytes, size, entry);
    if (entry < 0)
    {
        replyStatus.store (UpdateResult::otherStatus);
        return;
    }
    // The model byte is published before the status, so whoever sees status 0
    // also sees the model byte that belongs to it.
    deviceModelId.store (DeviceFirmData::getDeviceId (entry));
    replyStatus.store (0);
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
    resultCode = UpdateResult::armedOrTimedOut;
    replyStatus = -1;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    midiOutput->sendMessageNow (juce::MidiMessage::createSysExMessage (payload, length));

    ExchangeRecord record;
    record.payload = payload;
    record.length = length;
    record.attempt = currentAttempt;

    for (int remaining = pollCount;;)
    {
        if (replyStatus.load() != -1)
            break;
        if (shouldExit())
        {
            record.stopped = true;
            break;
        }
        juce::Thread::sleep (1);
        // A reply that lands during the last sleep is not looked at: time-out.
        if (--remaining <= 0)
        {
            record.timedOut = true;
            break;
        }
    }

    record.replyStatus = replyStatus.load();
    record.milliseconds = juce::Time::getMillisecondCounterHiRes() - started;
    listener.exchangeCompleted (record);
    return ! record.timedOut;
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

//==============================================================================
void SysExUpdater::createRomProcessList()
{
    const auto erase = [] (int address, int size) {
        return _RomProcess { 0, (unsigned int) address, (unsigned int) size, nullptr, 0 };
    };
    const auto write = [] (int address, int size, const juce::MemoryBlock* image) {
        return _RomProcess { 1, (unsigned int) address, (unsigned int) size, bytesOf (*image), (unsigned int) image->getSize() };
    };

    const int mainAddress = DeviceFirmData::getMainRomDataAddress(), mainSize = DeviceFirmData::getMainRomDataSize();
    const int infoAddress = DeviceFirmData::getMainInfoRomDataAddress(), infoSize = DeviceFirmData::getMainInfoRomDataSize();
    const int presetAddress = DeviceFirmData::getPresetRomDataAddress(), presetSize = DeviceFirmData::getPresetRomDataSize();

    romProcessList.clearQuick();
    romProcessList.add (erase (mainAddress, mainSize));
    romProcessList.add (erase (infoAddress, infoSize));
    romProcessList.add (write (infoAddress, infoSize, mainInfoImage));
    romProcessList.add (erase (presetAddress, presetSize));
    romProcessList.add (write (presetAddress, presetSize, presetImage));
    romProcessList.add (write (mainAddress, mainSize, mainImage));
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
        reportError (timeOutError (3));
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
// must end now: a seventh time-out or an error status (already reported).
bool SysExUpdater::writeOnePacket (unsigned int packetAddress, const unsigned char* packetData)
{
    bool answered = false;
    for (currentAttempt = 0; currentAttempt < packetAttempts && ! answered; ++currentAttempt)
    {
        if (shouldExit()) // a stop request that came with a time-out: send nothing more
            break;
        // Built anew for every attempt: the send buffer holds only the latest message.
        const int length = createCodePacketMessage (sendBuffer, modelByte(), packetAddress, packetLength, packetData);
        answered = sendAndWaitForReply (sendBuffer, length, limits.packetPolls);
    }
    currentAttempt = 0;

    if (! answered)
    {
        reportError (timeOutError (4));
        resultCode = UpdateResult::armedOrTimedOut;
        return false;
    }

    const int status = replyStatus;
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
        reportError (timeOutError (1));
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
        reportError (timeOutError (2));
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
        reportError (timeOutError (5));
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

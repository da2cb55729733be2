/*
 * Sorts each byte into real-time, status or data and keeps whatever is unfinished in members, so
 * that feed() can stop and resume at any byte. A SysEx collects in a growing buffer up to the
 * limit, a short message in a three-byte array with a countdown of the data bytes still missing.
 * The handler runs inside feed(), as each message completes.
 */
#include "MidiStreamParser.h"

namespace
{
constexpr juce::uint8 sysExStart = 0xF0;
constexpr juce::uint8 sysExEnd = 0xF7;
constexpr juce::uint8 firstRealTime = 0xF8;
constexpr juce::uint8 firstSystemCommon = 0xF0;

bool isStatus (juce::uint8 byte) { return (byte & 0x80) != 0; }

// Data bytes that follow a channel or system common status; -1 for the
// undefined system common statuses F4 and F5, which carry nothing we deliver.
int dataBytesAfter (juce::uint8 status)
{
    if (status < firstSystemCommon)
    {
        const auto kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    }

    switch (status)
    {
        case 0xF1: return 1; // MTC quarter frame
        case 0xF2: return 2; // song position
        case 0xF3: return 1; // song select
        case 0xF6: return 0; // tune request
        default:   return -1;
    }
}
} // namespace

MidiStreamParser::MidiStreamParser (size_t maxSysExSizeToUse)
    : maxSysExSize (maxSysExSizeToUse)
{
}

void MidiStreamParser::feed (const juce::uint8* bytes, size_t count, const MessageHandler& handler)
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto byte = bytes[i];

        // Tested before isStatus(), which is true for F8..FF as well and would let a clock byte
        // end an open message.
        if (byte >= firstRealTime)
            handler (juce::MidiMessage (&byte, 1, 0.0));
        else if (isStatus (byte))
            handleStatusByte (byte, handler);
        else
            handleDataByte (byte, handler);
    }
}

void MidiStreamParser::handleStatusByte (juce::uint8 status, const MessageHandler& handler)
{
    const bool endsSysEx = inSysEx && status == sysExEnd;
    if (endsSysEx && ! sysExOverflowed)
    {
        sysEx.push_back (sysExEnd);
        handler (juce::MidiMessage (sysEx.data(), (int) sysEx.size(), 0.0));
    }

    // Every status byte ends whatever was unfinished; only F7 completes a SysEx.
    inSysEx = false;
    sysEx.clear();
    pendingNeeded = -1;

    if (status == sysExStart)
    {
        runningStatus = 0;
        inSysEx = true;
        sysExOverflowed = false;
        sysEx.push_back (sysExStart);
        return;
    }

    const bool isChannelStatus = status < firstSystemCommon;
    runningStatus = isChannelStatus ? status : 0;

    // F7 gets -1 too, so neither the end of a SysEx nor a lone F7 opens a message.
    const int needed = dataBytesAfter (status);
    if (needed < 0)
        return;

    startMessage (status, needed);
    if (needed == 0)
        deliverPending (handler);
}

void MidiStreamParser::handleDataByte (juce::uint8 data, const MessageHandler& handler)
{
    if (inSysEx)
    {
        if (sysExOverflowed)
            return;

        // Room must stay for the closing F7.
        if (sysEx.size() + 1 >= maxSysExSize)
        {
            // With a limit of 4, F0 and two data bytes are kept; a third finds 3 + 1 >= 4 and the
            // SysEx is dropped. inSysEx stays set, so the data bytes after it are swallowed until
            // the next status byte.
            sysExOverflowed = true;
            sysEx.clear();
            sysEx.shrink_to_fit();
            return;
        }

        sysEx.push_back (data);
        return;
    }

    if (pendingNeeded < 0)
    {
        if (runningStatus == 0)
            return; // a stray data byte

        // After 90 3C 40, the bytes 3E 40 alone become 90 3E 40.
        startMessage (runningStatus, dataBytesAfter (runningStatus));
    }

    // At most two data bytes follow a status, so the index never passes 2.
    pending[pendingSize++] = data;
    if (--pendingNeeded == 0)
        deliverPending (handler);
}

void MidiStreamParser::startMessage (juce::uint8 status, int dataBytesNeeded)
{
    pending[0] = status;
    pendingSize = 1;
    pendingNeeded = dataBytesNeeded;
}

void MidiStreamParser::deliverPending (const MessageHandler& handler)
{
    handler (juce::MidiMessage (pending, pendingSize, 0.0));
    pendingNeeded = -1;
}

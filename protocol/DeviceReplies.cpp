#include "DeviceReplies.h"

#include "DeviceFirmData.h"

#include <algorithm>

namespace
{
constexpr juce::uint8 sysExStart = 0xF0;
constexpr juce::uint8 sysExEnd = 0xF7;

// The payload: the bytes between F0 and F7.
constexpr int modelByteOffset = 2;
constexpr int statusOffset = 4;
constexpr int statusLostSize = statusOffset; // maker, SysEx device ID, model byte, 00: no status

constexpr int identityOffset = 5;       // after 7E, the SysEx device ID, 06 02 and the maker
constexpr int identitySize = 4;
constexpr int identityReplyMinimumSize = identityOffset + identitySize;

// The SysEx device ID after the maker is not asked: a unit whose owner set
// it answers with its own there, whatever the command carried.
// The 00 after the model byte sets a reply apart from every command, whose
// code (01, 02, 04, 0A) stands there, so an echo of one of our own messages
// is never taken for an answer.
bool hasStatusReplyHeader (const juce::uint8* payload)
{
    return payload[0] == DeviceFirmData::getManufacturerId() && payload[3] == 0x00;
}

// The status is the byte after the header; what follows it is not examined,
// so a unit that adds bytes of its own is still heard.
//
// One shorter form is a reply: a status of 128 or more (the unit refuses
// with 255) is no data byte and cannot cross a MIDI 1.0 wire inside a SysEx.
// 255 (FF) is a real-time byte, taken out of the SysEx on the way, and 247
// (F7) ends it, so the reply arrives without its status. It is read as the
// F7 in the status's place, status 247: a status that is not 0, a refusal,
// never an acceptance.
bool isStatusReply (const juce::uint8* payload, int size)
{
    return size >= statusLostSize && hasStatusReplyHeader (payload);
}

// The universal identity reply, with its four identity bytes whole. The
// device table says whose unit it is from those bytes, so the maker byte
// before them is not asked (an identity in no entry is an unknown device,
// which the user is told). The software revision is only shown: the
// standard gives it four bytes, and it is taken as long as it came.
bool isIdentityReply (const juce::uint8* payload, int size)
{
    return size >= identityReplyMinimumSize && payload[0] == 0x7E && payload[2] == 0x06 && payload[3] == 0x02;
}

DeviceReply statusReply (const juce::uint8* payload, int size)
{
    DeviceReply reply;
    reply.kind = DeviceReply::Kind::status;
    reply.modelByte = payload[modelByteOffset];
    reply.status = size > statusOffset ? payload[statusOffset] : sysExEnd; // the closing F7 where the status was lost
    return reply;
}

DeviceReply identityReply (const juce::uint8* payload, int size)
{
    DeviceReply reply;
    reply.kind = DeviceReply::Kind::identity;
    std::copy_n (payload + identityOffset, identitySize, reply.identity.begin());
    reply.softwareRevision.assign (payload + identityReplyMinimumSize, payload + size);
    return reply;
}
} // namespace

DeviceReply readDeviceReply (const juce::MidiMessage& message)
{
    // Only a whole SysEx, F0 to F7. One without its F7 was cut short on the
    // way and may have lost bytes: the byte-stream ports' parser drops such a
    // SysEx, but JUCE's input can hand one on (the start of a SysEx that
    // broke into another), so it is read as none here, on every transport.
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 2 || bytes[0] != sysExStart || bytes[size - 1] != sysExEnd)
        return {};

    const auto* payload = bytes + 1;
    const int payloadSize = size - 2;
    if (isStatusReply (payload, payloadSize))
        return statusReply (payload, payloadSize);
    if (isIdentityReply (payload, payloadSize))
        return identityReply (payload, payloadSize);
    return {};
}

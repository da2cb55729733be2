/*
 * Turns MIDI messages, command kinds and reply statuses into short display text. describeMessage
 * takes the widest input: it sorts a message into system, channel or SysEx, then tries a SysEx
 * payload as a status reply, as an identity reply and finally as a command read by readCommand.
 * The functions share no state, so they can be called in any order.
 */
#include "CommandText.h"

#include "DeviceFirmData.h"

namespace
{
constexpr int statusReplySize = 5; // manufacturer ID, 00, model byte, 00, status
constexpr int statusOffset = 4;
constexpr int identityReplyMinimumSize = 8; // 7E, device number, 06 02, the four identity bytes

bool isStatusReply (const juce::uint8* payload, int size)
{
    // The size test comes first, so a shorter payload is never indexed; the model byte is not
    // compared.
    return size == statusReplySize && payload[0] == DeviceFirmData::getManufacturerId() && payload[1] == 0x00
           && payload[3] == 0x00;
}

bool isIdentityReply (const juce::uint8* payload, int size)
{
    // Byte 1, the device number, may hold any value, and a longer reply that carries revision
    // bytes still matches.
    return size >= identityReplyMinimumSize && payload[0] == 0x7E && payload[2] == 0x06 && payload[3] == 0x02;
}

// The system messages JUCE has no words for (it would call system reset, FF, a meta event).
juce::String describeSystemMessage (juce::uint8 status)
{
    switch (status)
    {
        case 0xF1: return "MIDI time code";
        case 0xF2: return "song position";
        case 0xF3: return "song select";
        case 0xF6: return "tune request";
        case 0xF8: return "MIDI clock";
        case 0xFA: return "MIDI start";
        case 0xFB: return "MIDI continue";
        case 0xFC: return "MIDI stop";
        case 0xFE: return "active sensing";
        case 0xFF: return "system reset";
        default: return "unknown message";
    }
}
} // namespace

juce::String hexText (juce::uint32 value, int digits)
{
    // Upper-casing comes before the prefix is joined, so the x stays lower-case. Padding never
    // shortens: 0x123456 with 5 digits keeps all six.
    return "0x" + juce::String::toHexString ((juce::int64) value).toUpperCase().paddedLeft ('0', digits);
}

juce::String toString (CommandKind kind)
{
    switch (kind)
    {
        case CommandKind::identityRequest: return "identity request";
        case CommandKind::enterUpdateMode: return "enter update mode";
        case CommandKind::erase: return "erase";
        case CommandKind::codePacket: return "code packet";
        case CommandKind::finish: return "finish";
        case CommandKind::unknown: break;
    }
    return "unknown message";
}

juce::String describeCommand (const CommandSummary& command)
{
    switch (command.kind)
    {
        case CommandKind::erase:
            return toString (command.kind) + " " + hexText (command.address, 6) + ", " + hexText (command.length, 5)
                   + " bytes";
        case CommandKind::codePacket:
            return toString (command.kind) + " " + hexText (command.address, 6) + ", " + juce::String (command.length)
                   + " bytes";
        case CommandKind::identityRequest:
        case CommandKind::enterUpdateMode:
        case CommandKind::finish:
        case CommandKind::unknown:
            break;
    }
    return toString (command.kind);
}

juce::String describeDeviceReply (int status)
{
    // A status read from a message is an unsigned byte, so it cannot collide with the negative
    // marker.
    return status < 0 ? juce::String ("identity reply") : "status " + juce::String (status);
}

juce::String describeMessage (const juce::MidiMessage& message)
{
    // F0 passes the range test as well, so SysEx has to be excluded explicitly.
    if (message.getRawDataSize() > 0 && message.getRawData()[0] >= 0xF0 && ! message.isSysEx())
        return describeSystemMessage (message.getRawData()[0]);
    if (! message.isSysEx())
        return message.getDescription();

    const auto* payload = message.getSysExData();
    const int size = message.getSysExDataSize();
    // Replies are tried before commands because readCommand has no field for a status and would
    // lose it.
    if (isStatusReply (payload, size))
        return describeDeviceReply (payload[statusOffset]);
    if (isIdentityReply (payload, size))
        return describeDeviceReply (-1);
    return describeCommand (readCommand (payload, size));
}

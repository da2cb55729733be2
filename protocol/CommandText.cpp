/*
 * Puts MIDI messages and update commands into short English phrases. describeMessage sorts a
 * message by its first byte: system messages get their words from a table here, channel messages
 * from JUCE, and a SysEx is tried as a device reply before it is read as a command. toString
 * supplies the bare name of a command, to which describeCommand adds address and length.
 */
#include "CommandText.h"

#include "DeviceReplies.h"

namespace
{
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
    // Padding fills up but never cuts: with 6 digits, 0x40000 gives "0x040000" and 0x1234567 keeps
    // its seven. The prefix is added last, so its x stays lower-case.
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
        // Without a default, a compiler can warn when a new kind has no words here.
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
    // A status byte is 0 to 255, so a negative number is free to stand for the identity reply.
    return status < 0 ? juce::String ("identity reply") : "status " + juce::String (status);
}

juce::String describeMessage (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() > 0 && message.getRawData()[0] >= 0xF0 && ! message.isSysEx())
        return describeSystemMessage (message.getRawData()[0]);
    if (! message.isSysEx())
        return message.getDescription();

    // Replies come first, so that one is not read as a command. A status reply that lost its
    // status byte shows as "status 247".
    const auto reply = readDeviceReply (message);
    if (reply.kind == DeviceReply::Kind::status)
        return describeDeviceReply (reply.status);
    if (reply.kind == DeviceReply::Kind::identity)
        return describeDeviceReply (-1);
    return describeCommand (readCommand (message.getSysExData(), message.getSysExDataSize()));
}

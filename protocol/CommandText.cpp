#include "CommandText.h"

juce::String hexText (juce::uint32 value, int digits)
{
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

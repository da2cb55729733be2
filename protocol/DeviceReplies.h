#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The unit's two replies, read by one rule wherever a message is looked at:
// the engine's reply handler, the describer behind --log and --verbose, and
// the simulator, which must not take a reply for a command.
//
//   status reply    F0 <maker> <id> <model byte> 00 <status> [further bytes] F7
//                   F0 <maker> <id> <model byte> 00 F7, a status of 128 or
//                   more that could not cross the wire: read as status 247
//   identity reply  F0 7E <id> 06 02 <maker> <4 identity bytes> <software revision> F7
//
// <id> is the unit's SysEx device ID, which its owner may set: not asked.
//
// A message is read as a reply only in these forms; whatever else arrives is
// no reply, and the engine ignores it rather than take it for an answer.
struct DeviceReply
{
    enum class Kind
    {
        none, // not a reply of the unit: a command, another maker's SysEx, a cut or malformed reply
        status,
        identity
    };

    Kind kind = Kind::none;
    juce::uint8 modelByte = 0;                 // status reply: the model byte it carries
    juce::uint8 status = 0;                    // status reply
    std::array<juce::uint8, 4> identity {};    // identity reply: family and member codes, as the device table holds them
    std::vector<juce::uint8> softwareRevision; // identity reply: the bytes after the identity, up to F7
};

DeviceReply readDeviceReply (const juce::MidiMessage& message);

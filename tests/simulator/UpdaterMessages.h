/*
 * Builds the messages that tests send to the simulated unit and reads the status out of its
 * replies. Most builders fill a payload through a protocol function and hand it to sysEx(), which
 * makes the MIDI message. The model byte defaults to that of device 0, so a test names one only to
 * address a different model.
 */
#pragma once

#include "DeviceFirmData.h"
#include "DeviceReplies.h"
#include "SysExMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The messages the updater sends, built with the protocol's own builders.
namespace UpdaterMessages
{
using Bytes = std::vector<unsigned char>;

inline const juce::uint8 model = DeviceFirmData::getDeviceId (0);

inline juce::MidiMessage sysEx (const unsigned char* payload, int length)
{
    // JUCE adds the F0 and F7 itself, so a payload must not contain them.
    return juce::MidiMessage::createSysExMessage (payload, length);
}

inline juce::MidiMessage identityRequest()
{
    return sysEx (exd_id, 4);
}

inline juce::MidiMessage simpleCommand (const unsigned char (&commandTemplate)[4], juce::uint8 modelByte = model)
{
    unsigned char payload[4];
    // createSimpleCommand() fills the payload and returns its length. Arguments are evaluated
    // before the call, so sysEx() reads the finished bytes.
    return sysEx (payload, createSimpleCommand (payload, commandTemplate, modelByte));
}

inline juce::MidiMessage enterUpdateMode (juce::uint8 modelByte = model)
{
    return simpleCommand (exd_versionup, modelByte);
}

inline juce::MidiMessage finish (juce::uint8 modelByte = model)
{
    return simpleCommand (exd_processed, modelByte);
}

inline juce::MidiMessage erase (juce::uint32 address, juce::uint32 size, juce::uint8 modelByte = model)
{
    unsigned char payload[SysExCommand::eraseSize];
    createRomEraseMessage (payload, modelByte, address, size);
    return sysEx (payload, SysExCommand::eraseSize);
}

inline Bytes packetPayload (juce::uint32 address, const Bytes& data, juce::uint8 modelByte = model)
{
    // Allocated at the full send buffer size because the message length is known only once it is
    // built, then cut down to that length.
    Bytes payload ((size_t) DeviceFirmData::getSizeSendbuffer());
    const int length = createCodePacketMessage (payload.data(), modelByte, address, (int) data.size(), data.data());
    payload.resize ((size_t) length);
    return payload;
}

inline juce::MidiMessage packet (juce::uint32 address, const Bytes& data, juce::uint8 modelByte = model)
{
    const auto payload = packetPayload (address, data, modelByte);
    return sysEx (payload.data(), (int) payload.size());
}

// The status byte of a status reply for `modelByte`, or -1 for any other message.
inline int statusOf (const juce::MidiMessage& reply, juce::uint8 modelByte = model)
{
    const auto read = readDeviceReply (reply);
    // A status reply with another model byte also gives -1, so it cannot pass for the success
    // status 0.
    return read.kind == DeviceReply::Kind::status && read.modelByte == modelByte ? read.status : -1;
}

// `size` bytes of reproducible content.
inline Bytes imageBytes (size_t size, juce::int64 seed = 1)
{
    Bytes bytes (size);
    // The generator is seeded explicitly, so the same size and seed give the same bytes on each
    // run.
    juce::Random (seed).fillBitsRandomly (bytes.data(), size);
    return bytes;
}

inline juce::MemoryBlock toBlock (const Bytes& bytes)
{
    return { bytes.data(), bytes.size() };
}
} // namespace UpdaterMessages

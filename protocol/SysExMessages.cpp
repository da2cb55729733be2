/*
 * Builds the updater's commands into buffers the caller provides, and reads them back on the
 * device's side, where the replies are made too. Both directions use the same offsets and the same
 * 7-bit codec, so a change to the layout must be made for writing and reading together.
 * readCommand() gives a lenient summary of whatever arrives, while parseEraseCommand() and
 * parseCodePacket() are strict about length, and the latter also about content. The parsers do not
 * look at the manufacturer or the command code, so the caller has to pick the right one first.
 */
#include "SysExMessages.h"

#include "DeviceFirmData.h"
#include "SysExCodec.h"

#include <cstring>

namespace
{
constexpr unsigned char maker = DeviceFirmData::getManufacturerId();
static_assert ((maker & 0x80) == 0, "a SysEx data byte has bit 7 clear");

constexpr int addressOffset = 4;
// Bytes 4 to 8 hold the address in both commands. An erase then has its size in bytes 9 to 13, 14
// bytes in all; a code packet has its length in bytes 9 and 10, its data from byte 11 and 5
// checksum bytes at the end, which makes the overhead 11 + 5 = 16.
constexpr int eraseSizeOffset = addressOffset + fiveGroupSize;
constexpr int packetLengthOffset = addressOffset + fiveGroupSize;
constexpr int packetDataOffset = packetLengthOffset + twoGroupSize;
constexpr int statusReplySize = 5;

void copyHeader (unsigned char* sendBuffer, const unsigned char* commandTemplate, int size, juce::uint8 modelByte)
{
    // Copies only `size` bytes, so for a code packet everything after the 4-byte header is still
    // for the caller to write.
    std::memcpy (sendBuffer, commandTemplate, (size_t) size);
    sendBuffer[SysExCommand::modelByteOffset] = modelByte;
}

CommandKind kindOfCode (juce::uint8 code)
{
    switch (code)
    {
        case SysExCommand::enterUpdateMode: return CommandKind::enterUpdateMode;
        case SysExCommand::erase: return CommandKind::erase;
        case SysExCommand::codePacket: return CommandKind::codePacket;
        case SysExCommand::finish: return CommandKind::finish;
        default: return CommandKind::unknown;
    }
}

bool isSevenBit (const unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        if ((bytes[i] & 0x80) != 0)
            return false;
    return true;
}
} // namespace

// The extern declarations in the header give these const arrays external linkage. In the commands,
// copyHeader() replaces byte 2 with the model byte.
const unsigned char exd_id[4] = { 0x7E, 0x00, 0x06, 0x01 };
const unsigned char exd_versionup[4] = { maker, 0x00, 0x00, SysExCommand::enterUpdateMode };
const unsigned char exd_erase[14] = { maker, 0x00, 0x00, SysExCommand::erase, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
const unsigned char exd_packet_header[4] = { maker, 0x00, 0x00, SysExCommand::codePacket };
const unsigned char exd_processed[4] = { maker, 0x00, 0x00, SysExCommand::finish };

// Taking the template as a reference to exactly 4 bytes keeps the 14-byte erase template from
// being passed here by mistake.
int createSimpleCommand (unsigned char* sendBuffer, const unsigned char (&commandTemplate)[4], juce::uint8 modelByte)
{
    copyHeader (sendBuffer, commandTemplate, SysExCommand::simpleCommandSize, modelByte);
    return SysExCommand::simpleCommandSize;
}

void createRomEraseMessage (unsigned char* sendBuffer, juce::uint8 modelByte, unsigned int address, unsigned int size)
{
    copyHeader (sendBuffer, exd_erase, SysExCommand::eraseSize, modelByte);
    storeFiveGroups (sendBuffer + addressOffset, address);
    storeFiveGroups (sendBuffer + eraseSizeOffset, size);
}

int createCodePacketMessage (unsigned char* sendBuffer, juce::uint8 modelByte,
                             unsigned int address, int length, const unsigned char* data)
{
    copyHeader (sendBuffer, exd_packet_header, SysExCommand::headerSize, modelByte);
    storeFiveGroups (sendBuffer + addressOffset, address);
    storeTwoGroups (sendBuffer + packetLengthOffset, length);
    // The checksum covers the data before packing and its place depends on the packed length, so
    // packing comes first. For 10 data bytes the packed length is 8 + 4 = 12 and the payload 28
    // bytes. `length` must fit the 14 bits of its field, and `sendBuffer` must hold the whole
    // payload.
    const int packed = Convert87 (sendBuffer + packetDataOffset, data, length);
    storeFiveGroups (sendBuffer + packetDataOffset + packed, CalcCrc32 (data, length));
    return packed + SysExCommand::codePacketOverhead;
}

bool isIdentityRequest (const unsigned char* payload, int size)
{
    constexpr juce::uint8 everyDevice = 0x7F;
    return size == (int) sizeof (exd_id) && payload[0] == exd_id[0]
           && (payload[1] == exd_id[1] || payload[1] == everyDevice) && payload[2] == exd_id[2]
           && payload[3] == exd_id[3];
}

CommandSummary readCommand (const unsigned char* payload, int size)
{
    CommandSummary command;
    // Tested first because an identity request is as long as a command header:
    // parseCommandHeader() would accept it and take its 7E for a manufacturer ID.
    if (isIdentityRequest (payload, size))
    {
        command.kind = CommandKind::identityRequest;
        return command;
    }

    ParsedCommand header;
    if (! parseCommandHeader (payload, size, header) || header.manufacturerId != maker)
        return command;

    // An unlisted code gives the kind unknown, yet the model byte, and the address if the payload
    // is long enough, are still filled in.
    command.kind = kindOfCode (header.code);
    command.modelByte = header.modelByte;
    if (size >= addressOffset + fiveGroupSize)
        command.address = readFiveGroups (payload + addressOffset);
    if (command.kind == CommandKind::erase && size >= eraseSizeOffset + fiveGroupSize)
        command.length = readFiveGroups (payload + eraseSizeOffset);
    if (command.kind == CommandKind::codePacket && size >= packetLengthOffset + twoGroupSize)
        command.length = (juce::uint32) readTwoGroups (payload + packetLengthOffset);
    return command;
}

bool parseCommandHeader (const unsigned char* payload, int size, ParsedCommand& command)
{
    if (size < SysExCommand::headerSize)
        return false;
    // Any manufacturer is accepted here; comparing it with `maker` is left to the caller.
    command.manufacturerId = payload[0];
    command.modelByte = payload[SysExCommand::modelByteOffset];
    command.code = payload[SysExCommand::codeOffset];
    return true;
}

bool parseEraseCommand (const unsigned char* payload, int size, EraseCommand& command)
{
    if (size != SysExCommand::eraseSize)
        return false;
    command.address = readFiveGroups (payload + addressOffset);
    command.size = readFiveGroups (payload + eraseSizeOffset);
    return true;
}

// The order of the checks matters: the minimum size makes the length field readable, and the bit 7
// test must precede the codec, whose readers mask that bit away. `packet` stays untouched until
// the length matches, but with badChecksum it already holds the unpacked data.
CodePacket::Problem parseCodePacket (const unsigned char* payload, int size, CodePacket& packet)
{
    if (size < SysExCommand::codePacketOverhead)
        return CodePacket::Problem::tooShort;
    if (! isSevenBit (payload, size))
        return CodePacket::Problem::notSevenBit;

    const int length = readTwoGroups (payload + packetLengthOffset);
    const int packed = packedLength (length);
    if (size != packed + SysExCommand::codePacketOverhead)
        return CodePacket::Problem::lengthMismatch;

    packet.address = readFiveGroups (payload + addressOffset);
    packet.length = length;
    packet.data.setSize ((size_t) length);
    Convert78 (static_cast<unsigned char*> (packet.data.getData()), payload + packetDataOffset, packed);
    packet.checksum = readFiveGroups (payload + packetDataOffset + packed);

    // A packet of length 0 passes only if its checksum field holds 0xFFFFFFFF, the CRC of no data.
    const auto* bytes = static_cast<const unsigned char*> (packet.data.getData());
    if (CalcCrc32 (bytes, length) != packet.checksum)
        return CodePacket::Problem::badChecksum;
    return CodePacket::Problem::none;
}

juce::MemoryBlock createStatusReply (juce::uint8 modelByte, juce::uint8 status, juce::uint8 deviceId)
{
    const unsigned char reply[statusReplySize] = { maker, deviceId, modelByte, 0x00, status };
    // The MemoryBlock copies the local array, so the reply outlives this function.
    return { reply, sizeof (reply) };
}

juce::MemoryBlock createIdentityReply (const unsigned char identity[4], juce::uint8 deviceId)
{
    // 7E <SysEx device ID> 06 02 <manufacturer> <family LSB MSB> <member LSB MSB> <revision x4>
    const unsigned char reply[] = { 0x7E, deviceId, 0x06, 0x02, maker,
                                    identity[0], identity[1], identity[2], identity[3],
                                    0x01, 0x01, 0x00, 0x00 };
    return { reply, sizeof (reply) };
}

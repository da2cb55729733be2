#pragma once

#include <juce_core/juce_core.h>

// The updater's five messages, as SysEx payloads (the bytes between F0 and F7).
// Command payloads start with: manufacturer ID, 00, device model byte, command code.

extern const unsigned char exd_id[4];            // identity request 7E 00 06 01
extern const unsigned char exd_versionup[4];     // enter update mode
extern const unsigned char exd_erase[14];        // erase a ROM region
extern const unsigned char exd_packet_header[4]; // code packet
extern const unsigned char exd_processed[4];     // finish

namespace SysExCommand
{
enum Code : unsigned char
{
    enterUpdateMode = 0x01,
    codePacket = 0x02,
    finish = 0x04,
    erase = 0x0A,
};

constexpr int headerSize = 4;
constexpr int modelByteOffset = 2;
constexpr int codeOffset = 3;
constexpr int simpleCommandSize = 4;
constexpr int eraseSize = 14;
// header, address, length, checksum around the packed data
constexpr int codePacketOverhead = 16;
} // namespace SysExCommand

// Enter update mode and finish: the 4-byte template with the model byte in
// byte 2, built at the start of `sendBuffer`. Returns the payload length, 4.
int createSimpleCommand (unsigned char* sendBuffer, const unsigned char (&commandTemplate)[4], juce::uint8 modelByte);

// The 14-byte erase payload for the region at `address` of `size` bytes.
void createRomEraseMessage (unsigned char* sendBuffer, juce::uint8 modelByte, unsigned int address, unsigned int size);

// A code packet carrying `length` bytes from `data` for ROM address `address`.
// Returns the payload length, 16 + the packed length.
int createCodePacketMessage (unsigned char* sendBuffer, juce::uint8 modelByte,
                             unsigned int address, int length, const unsigned char* data);

// ---- The device's side: reading the updater's commands, writing replies ----

// True for exactly the identity request: 7E, the SysEx device number, 06 01.
// The updater addresses device number 00; a request to every device (7F) asks
// our unit as well, so the unit answers both, as any MIDI device does.
bool isIdentityRequest (const unsigned char* payload, int size);

enum class CommandKind
{
    identityRequest,
    enterUpdateMode,
    erase,
    codePacket,
    finish,
    unknown // anything else, including another maker's SysEx
};

// What a message asks for, as the device reads it: only what the header and
// the address and length fields say; the rest is checked where it is carried out.
struct CommandSummary
{
    CommandKind kind = CommandKind::unknown;
    juce::uint8 modelByte = 0; // byte 2 of a command; 0 for the identity request
    juce::uint32 address = 0;  // erase and code packet
    juce::uint32 length = 0;   // erase: region size; code packet: data bytes before packing
};

// Reads the kind, model byte, address and length of any payload. Fields a
// payload is too short to hold stay 0.
CommandSummary readCommand (const unsigned char* payload, int size);

struct ParsedCommand
{
    juce::uint8 manufacturerId = 0;
    juce::uint8 modelByte = 0;
    juce::uint8 code = 0;
};

// Reads the command header; false when the payload is shorter than a header.
bool parseCommandHeader (const unsigned char* payload, int size, ParsedCommand& command);

struct EraseCommand
{
    juce::uint32 address = 0;
    juce::uint32 size = 0;
};

// False unless the payload is exactly an erase command's length.
bool parseEraseCommand (const unsigned char* payload, int size, EraseCommand& command);

struct CodePacket
{
    enum class Problem { none, tooShort, lengthMismatch, notSevenBit, badChecksum };

    juce::uint32 address = 0;
    int length = 0;
    juce::MemoryBlock data;
    juce::uint32 checksum = 0;
};

// Checks a code packet's length, packing and checksum and unpacks its data.
CodePacket::Problem parseCodePacket (const unsigned char* payload, int size, CodePacket& packet);

// The SysEx device ID a unit answers with, in byte 1 of every reply's
// payload, until its owner sets one: 00 in status replies, 7F in the
// identity reply.
namespace FactoryDeviceId
{
constexpr juce::uint8 statusReply = 0x00;
constexpr juce::uint8 identityReply = 0x7F;
} // namespace FactoryDeviceId

// A status reply payload: manufacturer ID, device ID, model byte, 00, status.
juce::MemoryBlock createStatusReply (juce::uint8 modelByte, juce::uint8 status,
                                     juce::uint8 deviceId = FactoryDeviceId::statusReply);

// A standard identity reply payload carrying the 4 identity bytes (family and member codes).
juce::MemoryBlock createIdentityReply (const unsigned char identity[4],
                                       juce::uint8 deviceId = FactoryDeviceId::identityReply);

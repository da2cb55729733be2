/*
 * Checks the SysEx messages between updater and device in both directions, from the command
 * templates to the finished byte layouts. What the builders produce is compared with fixed bytes
 * and given to the device-side parsers, which have to return the same address, length, data and
 * checksum. Payloads are built without F0 and F7; onTheWire adds them through juce::MidiMessage.
 * The builders write into a garbage-filled send buffer, so a byte left unset or written past the
 * end shows. The tests at the end cover the device's replies and how readCommand sorts whole, cut
 * and foreign commands.
 */
#include "ByteHelpers.h"
#include "DeviceFirmData.h"
#include "SysExCodec.h"
#include "SysExMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr unsigned char maker = 0x7D;
// Not 0, so a message that still carries its template's model byte differs from one that was
// filled in.
constexpr juce::uint8 model = 0x4B;

// The update's send buffer, full of garbage so that stale bytes show.
Bytes freshSendBuffer()
{
    return Bytes ((size_t) DeviceFirmData::getSizeSendbuffer(), garbage);
}

// An offset at or past the end gives true, as nothing is left to compare.
bool untouchedFrom (const Bytes& sendBuffer, size_t offset)
{
    for (size_t i = offset; i < sendBuffer.size(); ++i)
        if (sendBuffer[i] != garbage)
            return false;
    return true;
}

// The whole message as it goes on the wire, F0 and F7 included.
Bytes onTheWire (const unsigned char* payload, int length)
{
    // createSysExMessage puts F0 before the payload and F7 after it, so the payload must not
    // contain them itself.
    const auto message = juce::MidiMessage::createSysExMessage (payload, length);
    return firstBytes (message.getRawData(), message.getRawDataSize());
}

Bytes onTheWire (const juce::MemoryBlock& payload)
{
    return onTheWire (static_cast<const unsigned char*> (payload.getData()), (int) payload.getSize());
}

// Returns the packet cut to the length createCodePacketMessage reports. `data` is passed unpacked.
// The check for stray bytes has to come before the resize, which drops the part of the buffer it
// looks at.
Bytes buildCodePacket (juce::uint8 modelByte, unsigned int address, const Bytes& data)
{
    auto sendBuffer = freshSendBuffer();
    const int length = createCodePacketMessage (sendBuffer.data(), modelByte, address, (int) data.size(), data.data());
    EXPECT_TRUE (untouchedFrom (sendBuffer, (size_t) length)) << "written past the returned length";
    sendBuffer.resize ((size_t) length);
    return sendBuffer;
}
} // namespace

TEST (CommandTemplates, Bytes)
{
    EXPECT_EQ (firstBytes (exd_id, 4), (Bytes { 0x7E, 0x00, 0x06, 0x01 }));
    // In the maker's own commands byte 2 is the place of the model byte, 0 in the templates, and
    // byte 3 is the command code.
    EXPECT_EQ (firstBytes (exd_versionup, 4), (Bytes { maker, 0x00, 0x00, 0x01 }));
    EXPECT_EQ (firstBytes (exd_packet_header, 4), (Bytes { maker, 0x00, 0x00, 0x02 }));
    EXPECT_EQ (firstBytes (exd_processed, 4), (Bytes { maker, 0x00, 0x00, 0x04 }));
    // Ten bytes follow the header: five 7-bit groups for the address and five for the size.
    EXPECT_EQ (firstBytes (exd_erase, 14), (Bytes { maker, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (maker, DeviceFirmData::getManufacturerId());
}

TEST (CommandMessages, IdentityRequestOnTheWire)
{
    EXPECT_EQ (onTheWire (exd_id, 4), (Bytes { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 }));
}

// Before the identity reply has matched, the model byte is still 0.
TEST (CommandMessages, SimpleCommandsCarryTheModelByte)
{
    struct Case
    {
        // A reference to an array of exactly four, so a longer template such as exd_erase does not
        // compile here.
        const unsigned char (&commandTemplate)[4];
        juce::uint8 modelByte;
        Bytes payload;
    };
    const Case cases[] {
        { exd_versionup, model, { maker, 0x00, model, 0x01 } },
        { exd_versionup, 0, { maker, 0x00, 0x00, 0x01 } },
        { exd_processed, model, { maker, 0x00, model, 0x04 } },
        { exd_processed, 0, { maker, 0x00, 0x00, 0x04 } },
    };
    for (const auto& c : cases)
    {
        auto sendBuffer = freshSendBuffer();
        ASSERT_EQ (createSimpleCommand (sendBuffer.data(), c.commandTemplate, c.modelByte), 4);
        EXPECT_EQ (firstBytes (sendBuffer.data(), 4), c.payload);
        EXPECT_TRUE (untouchedFrom (sendBuffer, 4));
        EXPECT_EQ (c.commandTemplate[2], 0) << "building a command must not change its template";
    }
}

TEST (CommandMessages, FinishOnTheWireIsSixBytes)
{
    auto sendBuffer = freshSendBuffer();
    const int length = createSimpleCommand (sendBuffer.data(), exd_processed, model);
    const auto message = juce::MidiMessage::createSysExMessage (sendBuffer.data(), length);
    EXPECT_EQ (message.getRawDataSize(), 6);
    EXPECT_TRUE (message.isSysEx());
    EXPECT_EQ (onTheWire (sendBuffer.data(), length), (Bytes { 0xF0, maker, 0x00, model, 0x04, 0xF7 }));
}

TEST (EraseMessage, MainRegionLayout)
{
    for (const juce::uint8 modelByte : { model, juce::uint8 (0) })
    {
        auto sendBuffer = freshSendBuffer();
        createRomEraseMessage (sendBuffer.data(), modelByte, 0x40000, 0x9F000);
        // 0x40000 is bit 18, which is bit 4 of the third group: 00 00 10 00 00. The size 0x9F000
        // follows as 00 60 27 00 00.
        EXPECT_EQ (firstBytes (sendBuffer.data(), SysExCommand::eraseSize),
                   (Bytes { maker, 0x00, modelByte, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x60, 0x27, 0x00, 0x00 }));
        EXPECT_TRUE (untouchedFrom (sendBuffer, SysExCommand::eraseSize));
    }
}

TEST (EraseMessage, DeviceReadsBackEveryRegion)
{
    struct Region
    {
        int address, size;
    };
    const Region regions[] {
        { DeviceFirmData::getPresetRomDataAddress(), DeviceFirmData::getPresetRomDataSize() },
        { DeviceFirmData::getMainRomDataAddress(), DeviceFirmData::getMainRomDataSize() },
        { DeviceFirmData::getMainInfoRomDataAddress(), DeviceFirmData::getMainInfoRomDataSize() },
    };
    for (const auto& region : regions)
    {
        auto sendBuffer = freshSendBuffer();
        createRomEraseMessage (sendBuffer.data(), model, (unsigned int) region.address, (unsigned int) region.size);

        ParsedCommand header;
        ASSERT_TRUE (parseCommandHeader (sendBuffer.data(), SysExCommand::eraseSize, header));
        EXPECT_EQ (header.manufacturerId, maker);
        EXPECT_EQ (header.modelByte, model);
        EXPECT_EQ (header.code, SysExCommand::erase);

        EraseCommand erase;
        ASSERT_TRUE (parseEraseCommand (sendBuffer.data(), SysExCommand::eraseSize, erase));
        EXPECT_EQ (erase.address, (juce::uint32) region.address);
        EXPECT_EQ (erase.size, (juce::uint32) region.size);
    }
}

TEST (EraseMessage, DeviceRejectsWrongLength)
{
    auto sendBuffer = freshSendBuffer();
    createRomEraseMessage (sendBuffer.data(), model, 0x40000, 0x9F000);
    EraseCommand erase;
    // An erase is exactly 14 bytes: 4 of header, 5 of address and 5 of size. One less or one more
    // is refused rather than read in part.
    for (int size : { 0, 13, 15 })
        EXPECT_FALSE (parseEraseCommand (sendBuffer.data(), size, erase)) << size;

    ParsedCommand header;
    EXPECT_FALSE (parseCommandHeader (sendBuffer.data(), 3, header));
}

TEST (CodePacketMessage, OneByteLayout)
{
    for (const juce::uint8 modelByte : { model, juce::uint8 (0) })
    {
        const auto packet = buildCodePacket (modelByte, 0x1000, { 0xFF });
        // 4 + 5 + 2 + 2 + 5 = 18 bytes. 0x1000 is bit 12, which is bit 5 of the second group,
        // hence 0x20. The checksum is that of the unpacked 0xFF; its 24 set bits fill three groups
        // and leave three bits, 0x07, for the fourth.
        EXPECT_EQ (packet, (Bytes { maker, 0x00, modelByte, 0x02,      // header
                                    0x00, 0x20, 0x00, 0x00, 0x00,      // address 0x1000
                                    0x01, 0x00,                        // one data byte
                                    0x40, 0x7F,                        // 0xFF packed
                                    0x7F, 0x7F, 0x7F, 0x07, 0x00 }));  // checksum 0x00FFFFFF
    }
}

TEST (CodePacketMessage, FullPacket)
{
    const auto data = randomBytes (4096, 3);
    const auto packet = buildCodePacket (model, 0x40000, data);

    // 4 header + 5 address + 2 length + 4682 packed data + 5 checksum = 4698; F0 and F7 make it
    // 4700 on the wire.
    ASSERT_EQ (packet.size(), 4698u);
    EXPECT_EQ (Bytes (packet.begin() + 9, packet.begin() + 11), (Bytes { 0x00, 0x20 })) << "length before packing";
    // The checksum fills the last five bytes and covers the data before packing, so the receiver
    // has to unpack before it can compare.
    EXPECT_EQ (readFiveGroups (packet.data() + 4698 - 5), CalcCrc32 (data.data(), 4096));
    for (size_t i = 0; i < packet.size(); ++i)
        ASSERT_LE (packet[i], 0x7F) << "byte " << i;
    EXPECT_EQ (onTheWire (packet.data(), (int) packet.size()).size(), 4700u);
}

TEST (CodePacketMessage, DeviceUnpacksWhatWasBuilt)
{
    struct Case
    {
        unsigned int address;
        size_t length;
    };
    // Lengths 6, 7 and 8 lie around the seven-byte group, and 0 leaves the packet without data.
    // The addresses ending in FFF set bits in the lowest group, which the round ones leave at 0.
    const Case cases[] {
        { 0x40000, 0 }, { 0x40000, 1 }, { 0x23000, 6 }, { 0x23000, 7 },
        { 0x23000, 8 }, { 0xDF000, 100 }, { 0x9EFFF, 4095 }, { 0xDEFFF, 4096 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + std::to_string (c.length));
        const auto data = randomBytes (c.length, (juce::int64) c.length);
        const auto packet = buildCodePacket (model, c.address, data);

        CodePacket parsed;
        ASSERT_EQ (parseCodePacket (packet.data(), (int) packet.size(), parsed), CodePacket::Problem::none);
        EXPECT_EQ (parsed.address, c.address);
        EXPECT_EQ (parsed.length, (int) c.length);
        EXPECT_EQ (firstBytes (static_cast<const unsigned char*> (parsed.data.getData()), parsed.length), data);
        EXPECT_EQ (parsed.checksum, CalcCrc32 (data.data(), (int) c.length));
    }
}

TEST (CodePacketMessage, DeviceNamesWhatIsWrongWithADoctoredPacket)
{
    const auto data = randomBytes (100, 7);
    const auto valid = buildCodePacket (model, 0x40000, data);
    // The data starts after 4 + 5 + 2 bytes. 100 bytes pack into 14 * 8 + 3 = 115, so the packet
    // is 131 bytes long and its checksum starts at 126.
    const size_t dataStart = 11, checksumStart = valid.size() - 5;

    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> doctor;
        CodePacket::Problem problem;
    };
    // The expected problems also fix which one is named: a data byte with bit 7 set is
    // notSevenBit, not badChecksum. The smallest packet, one without data, is 16 bytes. A length
    // of 101 would need 116 packed bytes where 115 are present. At dataStart + 8 lies the second
    // group's header, so flipping 0x40 there changes the top bit of data byte 7.
    const std::vector<Case> cases {
        { "header only", [] (Bytes& p) { p.resize (4); }, CodePacket::Problem::tooShort },
        { "one byte short of the smallest packet", [] (Bytes& p) { p.resize (15); }, CodePacket::Problem::tooShort },
        { "last byte dropped", [] (Bytes& p) { p.pop_back(); }, CodePacket::Problem::lengthMismatch },
        { "byte appended", [] (Bytes& p) { p.push_back (0); }, CodePacket::Problem::lengthMismatch },
        { "length one more", [] (Bytes& p) { p[9] = (unsigned char) (p[9] + 1); }, CodePacket::Problem::lengthMismatch },
        { "length counts packed bytes", [] (Bytes& p) { storeTwoGroups (p.data() + 9, (int) p.size() - 16); },
          CodePacket::Problem::lengthMismatch },
        { "bit 7 set in data", [=] (Bytes& p) { p[dataStart + 3] |= 0x80; }, CodePacket::Problem::notSevenBit },
        { "bit 7 set in checksum", [=] (Bytes& p) { p[checksumStart] |= 0x80; }, CodePacket::Problem::notSevenBit },
        { "bit 7 set in header", [] (Bytes& p) { p[0] |= 0x80; }, CodePacket::Problem::notSevenBit },
        { "data bit flipped", [=] (Bytes& p) { p[dataStart + 3] ^= 0x01; }, CodePacket::Problem::badChecksum },
        { "group header bit flipped", [=] (Bytes& p) { p[dataStart + 8] ^= 0x40; }, CodePacket::Problem::badChecksum },
        { "checksum changed", [=] (Bytes& p) { p[checksumStart + 4] ^= 0x01; }, CodePacket::Problem::badChecksum },
    };
    for (const auto& c : cases)
    {
        auto doctored = valid;
        c.doctor (doctored);
        CodePacket parsed;
        EXPECT_EQ (parseCodePacket (doctored.data(), (int) doctored.size(), parsed), c.problem) << c.name;
    }
}

// Reply layouts count message bytes with the opening F0 as byte 0.
TEST (DeviceReplies, StatusReplyLayout)
{
    // 255 does not fit in seven bits, yet byte 5 of the reply is expected to hold it unchanged.
    for (const juce::uint8 status : { 0, 11, 0x7F, 255 })
    {
        const auto message = onTheWire (createStatusReply (model, status));
        // Stops the test here, because the fixed positions below are read without a bounds check.
        ASSERT_GE (message.size(), 7u);
        EXPECT_EQ (message[0], 0xF0);
        EXPECT_EQ (message[1], maker);
        EXPECT_EQ (message[3], model);
        EXPECT_EQ (message[4], 0x00);
        EXPECT_EQ (message[5], status);
        EXPECT_EQ (message.back(), 0xF7);
    }
}

TEST (DeviceReplies, IdentityReplyLayout)
{
    for (int entry = 0; entry < DeviceFirmData::getDeviceNum(); ++entry)
    {
        unsigned char identity[4];
        DeviceFirmData::getDeviceId_4Byte (entry, identity);
        const auto message = onTheWire (createIdentityReply (identity));

        // The four identity bytes sit at 6 to 9, right after the maker, so with F7 the shortest
        // reply that fits is 11 bytes; a longer one passes too.
        ASSERT_GE (message.size(), 11u);
        EXPECT_EQ (message[0], 0xF0);
        EXPECT_EQ (message[1], 0x7E);
        EXPECT_EQ (message[3], 0x06);
        EXPECT_EQ (message[4], 0x02);
        EXPECT_EQ (message[5], maker);
        EXPECT_EQ (Bytes (message.begin() + 6, message.begin() + 10), firstBytes (identity, 4));
        EXPECT_EQ (message.back(), 0xF7);
    }
}

TEST (ReadingCommands, IdentityRequestIsExactlyFourBytesToOurDeviceOrToEvery)
{
    // By the MIDI standard device number 7F addresses every device. Of the others tried here, 00
    // is accepted and 01 is not.
    const struct
    {
        const char* name;
        Bytes payload;
        bool isRequest;
    } cases[] = {
        { "the request the updater sends", firstBytes (exd_id, 4), true },
        { "addressed to every device", { 0x7E, 0x7F, 0x06, 0x01 }, true },
        { "addressed to device 01", { 0x7E, 0x01, 0x06, 0x01 }, false },
        { "an identity reply", { 0x7E, 0x00, 0x06, 0x02 }, false },
        { "another general-information message", { 0x7E, 0x00, 0x07, 0x01 }, false },
        { "real-time universal SysEx", { 0x7F, 0x00, 0x06, 0x01 }, false },
        { "one byte too many", { 0x7E, 0x00, 0x06, 0x01, 0x00 }, false },
        { "one byte too few", { 0x7E, 0x00, 0x06 }, false },
        { "empty", {}, false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (isIdentityRequest (c.payload.data(), (int) c.payload.size()), c.isRequest) << c.name;
        // readCommand has to agree with isIdentityRequest on each payload, including the empty
        // one, which has no bytes to look at.
        EXPECT_EQ (readCommand (c.payload.data(), (int) c.payload.size()).kind == CommandKind::identityRequest,
                   c.isRequest)
            << c.name;
    }
}

TEST (ReadingCommands, ReadsKindModelByteAddressAndLengthOfWhatTheUpdaterBuilds)
{
    auto simple = [] (const unsigned char (&commandTemplate)[4]) {
        Bytes payload (4);
        createSimpleCommand (payload.data(), commandTemplate, model);
        return payload;
    };
    Bytes erase (SysExCommand::eraseSize);
    createRomEraseMessage (erase.data(), model, 0xDF000, 0x1000);

    const struct
    {
        const char* name;
        Bytes payload;
        CommandKind kind;
        juce::uint8 modelByte;
        // Both are 0 for commands that have no such field. A code packet's length counts the bytes
        // before packing: 1985, not the 2269 they take when packed.
        juce::uint32 address, length;
    } cases[] = {
        { "identity request", firstBytes (exd_id, 4), CommandKind::identityRequest, 0, 0, 0 },
        { "enter update mode", simple (exd_versionup), CommandKind::enterUpdateMode, model, 0, 0 },
        { "finish", simple (exd_processed), CommandKind::finish, model, 0, 0 },
        { "erase", erase, CommandKind::erase, model, 0xDF000, 0x1000 },
        { "code packet", buildCodePacket (model, 0x40000, randomBytes (1985)), CommandKind::codePacket, model,
          0x40000, 1985 },
        { "empty code packet", buildCodePacket (model, 0x23000, {}), CommandKind::codePacket, model, 0x23000, 0 },
        { "an unknown command code", { maker, 0x00, model, 0x05 }, CommandKind::unknown, model, 0, 0 },
        { "another maker's SysEx", { 0x43, 0x00, model, 0x01 }, CommandKind::unknown, 0, 0, 0 },
        { "shorter than a header", { maker, 0x00, model }, CommandKind::unknown, 0, 0, 0 },
        { "an erase too short for its length", Bytes (erase.begin(), erase.begin() + 10), CommandKind::erase, model,
          0xDF000, 0 },
    };
    // Damaged or foreign input still gives what can be read. The erase cut to 10 bytes keeps its
    // kind and its address, which lies within the first 9, while the incomplete size reads as 0.
    // An unknown code from our maker keeps its model byte; another maker's message gives 0 for it.
    for (auto& c : cases)
    {
        const auto command = readCommand (c.payload.data(), (int) c.payload.size());
        EXPECT_EQ (command.kind, c.kind) << c.name;
        EXPECT_EQ (command.modelByte, c.modelByte) << c.name;
        EXPECT_EQ (command.address, c.address) << c.name;
        EXPECT_EQ (command.length, c.length) << c.name;
    }
}

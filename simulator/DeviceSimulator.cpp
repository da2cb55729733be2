#include "DeviceSimulator.h"

#include "DeviceFirmData.h"
#include "DeviceReplies.h"
#include "SysExMessages.h"

#include <algorithm>

namespace
{
constexpr juce::uint8 maker = DeviceFirmData::getManufacturerId();

juce::String hexAddress (juce::uint32 address)
{
    return hexText (address, 5);
}

juce::String hexByte (int byte)
{
    return hexText ((juce::uint32) byte, 2);
}

// Messages the device answers: its identity request and anything that starts
// with its manufacturer ID, unknown commands included (a unit's status reply
// starts so too, and is turned away before).
bool isAddressedToDevice (const unsigned char* payload, int size)
{
    return isIdentityRequest (payload, size) || (size > 0 && payload[0] == maker);
}

// The payload excludes the 0xF0 and 0xF7 framing bytes, which createSysExMessage adds. This
// mirrors the receiving side, where getSysExData returns the payload without them.
juce::MidiMessage sysEx (const juce::MemoryBlock& payload)
{
    return juce::MidiMessage::createSysExMessage (payload.getData(), (int) payload.getSize());
}

juce::MidiMessage sysEx (std::initializer_list<juce::uint8> payload)
{
    return juce::MidiMessage::createSysExMessage (payload.begin(), (int) payload.size());
}
} // namespace

// ---- CommandMatch ----

CommandMatch CommandMatch::everyCommand()
{
    CommandMatch match;
    match.scope = Scope::every;
    return match;
}

CommandMatch CommandMatch::commandsOf (CommandKind kind)
{
    CommandMatch match;
    match.scope = Scope::ofKind;
    match.kind = kind;
    return match;
}

CommandMatch CommandMatch::eraseOf (juce::uint32 regionAddress)
{
    auto match = commandsOf (CommandKind::erase);
    match.eraseAddress = regionAddress;
    return match;
}

CommandMatch CommandMatch::packet (int index)
{
    auto match = commandsOf (CommandKind::codePacket);
    match.packetIndex = index;
    return match;
}

// Narrows in steps: the scope first, then the kind, then the one field that belongs to that kind.
// A packet index matches all sends of that packet, so packet (2) selects its re-sends as well as
// its first send.
bool CommandMatch::matches (const ReceivedCommand& command) const
{
    switch (scope)
    {
        case Scope::none: return false;
        case Scope::every: return true;
        case Scope::ofKind: break;
    }
    if (command.kind != kind)
        return false;
    // eraseAddress is 64 bits wide and signed, so -1 can stand for no restriction while address 0
    // and the whole 32-bit range remain selectable. The cast to unsigned is reached only once the
    // value is known not to be negative.
    if (kind == CommandKind::erase && eraseAddress >= 0)
        return command.address == (juce::uint64) eraseAddress;
    if (kind == CommandKind::codePacket && packetIndex >= 0)
        return command.packetIndex == packetIndex;
    return true;
}

// ---- Unrelated traffic ----

std::vector<juce::MidiMessage> createUnrelatedMidi (juce::uint8 deviceModelByte)
{
    // Flipping the lowest bit gives a value that is sure to differ from the device's own byte and
    // sets no higher bit, so a 7-bit byte stays valid inside SysEx: 0x4B becomes 0x4A, and 0x4A
    // becomes 0x4B.
    const auto otherModel = (juce::uint8) (deviceModelByte ^ 0x01);
    return {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage (0xFE), // active sensing
        sysEx ({ 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00 }), // another maker's parameter change
        sysEx (createStatusReply (otherModel, 0)),
        sysEx ({ maker, 0x00, deviceModelByte, 0x01, 0x00 }), // byte 4 not zero
        sysEx ({ maker, 0x00, deviceModelByte }),             // too short for a status reply
        sysEx ({ 0x7E, 0x7F, 0x06, 0x02, maker, deviceModelByte }), // too short for an identity reply
        juce::MidiMessage::noteOff (1, 60),
    };
}

// ---- DeviceSimulator ----

DeviceSimulator::DeviceSimulator (DeviceSimulatorConfig simulatorConfig)
    : config (std::move (simulatorConfig)),
      model (*config.model),
      rom ((size_t) model.getRomSize(), factoryByte)
{
    // The index is checked at both ends before it is used, so -1 or the table's size selects
    // foreignIdentity rather than reading outside the table.
    const bool tableEntry = config.identityEntry >= 0 && config.identityEntry < (int) model.identities.size();
    if (tableEntry)
        std::copy_n (model.identities[(size_t) config.identityEntry].begin(), 4, identity);
    else
        std::copy (std::begin (config.foreignIdentity), std::end (config.foreignIdentity), identity);
    // Taken from whichever identity was chosen, so commands must match the identity reply. With
    // the default foreignIdentity the device expects model byte 0x4B and refuses commands carrying
    // the model's usual one if that differs.
    modelByte = identity[0];
}

std::vector<juce::MidiMessage> DeviceSimulator::handleMessage (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (lock);

    std::vector<juce::MidiMessage> replies;
    replies.swap (heldReplies);

    ReceivedCommand command;
    if (! message.isSysEx())
    {
        protocolErrors.add ("non-SysEx message starting with " + hexByte (message.getRawData()[0]));
        commands.push_back (command);
        return replies;
    }

    const auto* payload = message.getSysExData();
    const int size = message.getSysExDataSize();
    static_cast<CommandSummary&> (command) = readCommand (payload, size);
    // A unit's own reply is no command, and the unit does not answer it: two
    // units on one line, or a unit whose replies loop back to it, would
    // otherwise answer each other without end. An updater never sends one.
    if (readDeviceReply (message).kind != DeviceReply::Kind::none)
    {
        protocolErrors.add (describeMessage (message) + ", a unit's reply, not a command");
        commands.push_back (command);
        return replies;
    }
    if (command.kind == CommandKind::codePacket)
        notePacketAttempt (command, payload, size);

    if (ignores (command))
    {
        command.ignored = true;
        ignoredPacketSends.push_back (command.packetIndex);
        commands.push_back (command);
        return replies;
    }

    const bool injected = config.injectedStatusFor.matches (command);
    Outcome outcome;
    if (injected && config.injectedStatus != SimulatorStatus::accepted)
        outcome.status = config.injectedStatus; // refused: not carried out
    else
        outcome = carryOut (command, payload, size);

    if (outcome.error.isNotEmpty())
        protocolErrors.add (outcome.error);

    if (isAddressedToDevice (payload, size) && ! withholdsReplyTo (command))
        answer (command, injected ? config.injectedStatus : outcome.status, injected, replies);

    commands.push_back (command);
    return replies;
}

void DeviceSimulator::answer (ReceivedCommand& command, int status, bool injected,
                              std::vector<juce::MidiMessage>& replies)
{
    // An injected status replaces even the identity reply.
    const bool statusReply = injected || command.kind != CommandKind::identityRequest;
    auto reply = statusReply ? sysEx (createStatusReply (modelByte, (juce::uint8) status,
                                                         deviceIdOr (FactoryDeviceId::statusReply)))
                             : sysEx (createIdentityReply (identity, deviceIdOr (FactoryDeviceId::identityReply)));
    command.replyStatus = statusReply ? status : -1;
    command.answered = true;

    auto& destination = config.lateFor.matches (command) ? heldReplies : replies;
    if (config.doubledFor.matches (command))
        destination.push_back (reply);
    if (config.lateCopyFor.matches (command))
        heldReplies.push_back (reply);
    destination.push_back (std::move (reply));
}

// Only the first send of an ignored packet is ignored. Its re-send counts as
// the same packet's next send and, as nothing was written, is written then.
bool DeviceSimulator::ignores (const ReceivedCommand& command) const
{
    if (command.kind != CommandKind::codePacket)
        return false;
    const auto& ignored = config.ignoredPackets;
    return std::find (ignored.begin(), ignored.end(), command.packetIndex) != ignored.end()
           && std::find (ignoredPacketSends.begin(), ignoredPacketSends.end(), command.packetIndex)
                  == ignoredPacketSends.end();
}


juce::uint8 DeviceSimulator::deviceIdOr (juce::uint8 factoryDeviceId) const
{
    return config.deviceId >= 0 ? (juce::uint8) config.deviceId : factoryDeviceId;
}

// An entry with packetIndex 3 and attempts 2 silences attempts 0 and 1 of packet 3; attempt 2 is
// answered. The packet was written on attempt 0, and carryOut accepts the later ones as repeats.
bool DeviceSimulator::withholdsReplyTo (const ReceivedCommand& command) const
{
    if (config.silentFor.matches (command))
        return true;
    for (auto& dropped : config.droppedReplies)
        if (command.kind == CommandKind::codePacket && command.packetIndex == dropped.packetIndex
            && command.attempt < dropped.attempts)
            return true;
    return false;
}

// A send counts as a repeat only if its payload is identical to that of the packet just before it.
// Sending A, A, B gives index 0 attempt 0, index 0 attempt 1, then index 1 attempt 0. Sending A
// once more after B would count as a new packet, index 2.
void DeviceSimulator::notePacketAttempt (ReceivedCommand& command, const unsigned char* payload, int size)
{
    const bool repeat = lastPacketPayload.matches (payload, (size_t) size);
    if (repeat)
    {
        command.packetIndex = packetCount - 1;
        command.attempt = ++lastPacketAttempt;
        return;
    }
    command.packetIndex = packetCount++;
    lastPacketAttempt = 0;
    lastPacketPayload.replaceAll (payload, (size_t) size);
    // Cleared for each new packet and set only by a completed write, so a re-send of a packet that
    // was ignored or refused is processed in full.
    lastPacketWritten = false;
}

DeviceSimulator::Outcome DeviceSimulator::carryOut (const ReceivedCommand& command, const unsigned char* payload,
                                                   int size)
{
    if (command.kind == CommandKind::identityRequest)
        return {};
    // The status returned here reaches the updater only for messages addressed to this device; for
    // others handleMessage uses just the error text.
    if (command.kind == CommandKind::unknown)
        return { SimulatorStatus::unknownCommand,
                 (isAddressedToDevice (payload, size) ? "unknown command of " : "SysEx for another device, ")
                     + juce::String (size) + " payload bytes" };

    // An Outcome counts as a problem when its error text is not empty, so a refusal added to
    // checkHeader needs a text as well as a status.
    const auto headerProblem = checkHeader (command);
    if (headerProblem.error.isNotEmpty())
        return headerProblem;

    switch (command.kind)
    {
        case CommandKind::enterUpdateMode:
        case CommandKind::finish:
            if (size != SysExCommand::simpleCommandSize)
                return { SimulatorStatus::badLength, toString (command.kind) + " with " + juce::String (size)
                                                         + " payload bytes" };
            // Entering sets updateMode and clears updateFinished; finishing does the reverse. An
            // erase or packet after finish is thus refused as not in update mode until the mode is
            // entered again.
            updateMode = command.kind == CommandKind::enterUpdateMode;
            updateFinished = command.kind == CommandKind::finish;
            return {};
        case CommandKind::erase:
            return eraseRegion (payload, size);
        case CommandKind::codePacket:
            // Without this shortcut a re-send after a lost reply would find its own data in the
            // ROM and be refused as a write to unerased bytes.
            if (command.attempt > 0 && lastPacketWritten)
                return {}; // a re-send of the packet just written: already in the ROM
            return writePacket (payload, size);
        case CommandKind::identityRequest:
        case CommandKind::unknown:
            break;
    }
    return {};
}

DeviceSimulator::Outcome DeviceSimulator::checkHeader (const ReceivedCommand& command) const
{
    // The model byte is checked before the mode, so a command wrong in both respects is answered
    // with wrongModelByte.
    if (command.modelByte != modelByte)
        return { SimulatorStatus::wrongModelByte, toString (command.kind) + " with model byte "
                                                      + hexByte (command.modelByte) + ", expected "
                                                      + hexByte (modelByte) };
    if (! updateMode && command.kind != CommandKind::enterUpdateMode)
        return { SimulatorStatus::notInUpdateMode, toString (command.kind) + " before enter update mode" };
    return {};
}

DeviceSimulator::Outcome DeviceSimulator::eraseRegion (const unsigned char* payload, int size)
{
    EraseCommand erase;
    if (! parseEraseCommand (payload, size, erase))
        return { SimulatorStatus::badLength, "erase with " + juce::String (size) + " payload bytes" };

    // Finding a region for the address is not enough: start and size must both equal the region's,
    // so a partial erase is refused and leaves the ROM unchanged.
    const auto* region = model.findRomRegion (erase.address);
    if (region == nullptr || region->address != erase.address || region->size != erase.size)
        return { SimulatorStatus::notARegion, "erase of " + hexAddress (erase.size) + " bytes at "
                                                  + hexAddress (erase.address) + ", which is not a ROM region" };
    if (! region->updatable)
        return { SimulatorStatus::notARegion, juce::String ("erase of the ") + region->name + " region" };

    std::fill_n (rom.begin() + (std::ptrdiff_t) region->address, region->size, erasedByte);
    return {};
}

DeviceSimulator::Outcome DeviceSimulator::writePacket (const unsigned char* payload, int size)
{
    CodePacket packet;
    switch (parseCodePacket (payload, size, packet))
    {
        case CodePacket::Problem::none: break;
        case CodePacket::Problem::badChecksum:
            return { SimulatorStatus::badChecksum, "bad checksum in the code packet for " + hexAddress (packet.address) };
        case CodePacket::Problem::tooShort:
        case CodePacket::Problem::lengthMismatch:
            return { SimulatorStatus::badLength, "code packet of " + juce::String (size)
                                                     + " payload bytes does not match its data length" };
        case CodePacket::Problem::notSevenBit:
            return { SimulatorStatus::badLength, "code packet with a byte that has bit 7 set" };
    }

    // An empty packet is accepted before its address is looked at. It leaves lastPacketWritten
    // false, so a re-send simply takes this path again.
    if (packet.length == 0)
        return {};

    const auto* region = model.findRomRegion (packet.address);
    if (region == nullptr || ! region->updatable)
        return { SimulatorStatus::badWriteAddress, "write to " + hexAddress (packet.address)
                                                       + ", outside the updatable regions" };
    const auto end = packet.address + (juce::uint32) packet.length;
    if (end > region->end())
        return { SimulatorStatus::badWriteAddress, "write of " + juce::String (packet.length) + " bytes at "
                                                       + hexAddress (packet.address) + " crosses the end of the "
                                                       + region->name + " region" };

    // The whole range is checked before the first byte is copied, so a refused packet changes
    // nothing. `last` points one past the final byte, and the distance from rom.begin() is the ROM
    // address reported.
    const auto first = rom.begin() + (std::ptrdiff_t) packet.address;
    const auto last = rom.begin() + (std::ptrdiff_t) end;
    const auto unerased = std::find_if (first, last, [] (juce::uint8 byte) { return byte != erasedByte; });
    if (unerased != last)
        return { SimulatorStatus::badWriteAddress,
                 "write to unerased byte at " + hexAddress ((juce::uint32) (unerased - rom.begin())) };

    const auto* data = static_cast<const juce::uint8*> (packet.data.getData());
    std::copy (data, data + packet.length, first);
    lastPacketWritten = true;
    return {};
}

std::vector<ReceivedCommand> DeviceSimulator::getCommands() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return commands;
}

juce::StringArray DeviceSimulator::getProtocolErrors() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return protocolErrors;
}

bool DeviceSimulator::inUpdateMode() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return updateMode;
}

bool DeviceSimulator::finished() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return updateFinished;
}

juce::MemoryBlock DeviceSimulator::getRom() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { rom.data(), rom.size() };
}

juce::String DeviceSimulator::regionMismatch (juce::uint32 address, juce::uint32 size,
                                              const juce::MemoryBlock& image) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return findMismatch (address, size, image, erasedByte);
}

juce::String DeviceSimulator::romMismatch (const std::vector<juce::MemoryBlock>& images) const
{
    if (images.size() != model.images.size())
        return juce::String ((int) images.size()) + " images for a model of "
               + juce::String ((int) model.images.size());

    const std::lock_guard<std::mutex> guard (lock);
    for (auto& region : model.romMap)
    {
        const auto image = std::find_if (model.images.begin(), model.images.end(),
                                         [&] (auto& file) { return &model.regionOf (file) == &region; });
        const auto problem = image != model.images.end()
                                 ? findMismatch (region.address, region.size,
                                                 images[(size_t) (image - model.images.begin())], erasedByte)
                                 : findMismatch (region.address, region.size, {}, factoryByte);
        if (problem.isNotEmpty())
            return juce::String (region.name) + ": " + problem;
    }
    return {};
}

// Bytes past the end of the image must equal `fill`: a 4-byte region with the image 12 34 and fill
// 0xFF must hold 12 34 FF FF. It takes no lock, because its callers already hold the non-recursive
// mutex.
juce::String DeviceSimulator::findMismatch (juce::uint32 address, juce::uint32 size, const juce::MemoryBlock& image,
                                            juce::uint8 fill) const
{
    if (image.getSize() > size)
        return "an image of " + juce::String ((juce::int64) image.getSize()) + " bytes does not fit "
               + juce::String (size) + " bytes";
    // Widening before the addition keeps the sum from wrapping at 32 bits where size_t is 64 bits
    // wide. The loop below relies on this check when it indexes the ROM.
    if ((size_t) address + size > rom.size())
        return "region " + hexAddress (address) + " + " + hexAddress (size) + " lies outside the ROM";

    const auto* expected = static_cast<const juce::uint8*> (image.getData());
    for (juce::uint32 offset = 0; offset < size; ++offset)
    {
        const auto actual = rom[address + offset];
        const int wanted = offset < image.getSize() ? expected[offset] : fill;
        if (actual != wanted)
            return "byte at " + hexAddress (address + offset) + " is " + hexByte (actual) + ", expected "
                   + hexByte (wanted);
    }
    return {};
}

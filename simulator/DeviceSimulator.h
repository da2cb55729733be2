#pragma once

#include "CommandText.h"
#include "DeviceModels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <vector>

// A model of the device's side of the SysEx update protocol: it answers the
// identity request, accepts the update commands, keeps the ROM contents and
// notes every protocol error the updater makes. Faults can be injected to
// exercise the updater's time-outs, retries and refusals.
//
// The core knows no transport: it takes one complete message and returns the
// messages the device sends back. DeviceLink times the way to it and back;
// SimulatorPorts and mivo-device-sim put that link behind MIDI ports.

// Reply statuses the device uses for the protocol errors it detects.
namespace SimulatorStatus
{
enum : int
{
    accepted = 0,
    badChecksum = 1,
    badLength = 2, // wrong payload length, or bytes with bit 7 set
    notInUpdateMode = 3,
    wrongModelByte = 4,
    notARegion = 5,       // an erase that is not exactly one updatable ROM region
    badWriteAddress = 6,  // write to unerased bytes, outside the ROM or across a region end
    unknownCommand = 7
};
}

// One message as the device received it, in arrival order. A message of kind
// unknown is always a protocol error of the updater.
struct ReceivedCommand : CommandSummary
{
    int packetIndex = -1;      // code packet: 0 for the first packet of the update, then 1, 2...
    int attempt = 0;           // code packet: 0 for its first send, 1.. for identical re-sends
    bool answered = false;     // a reply went out, or was held back to go out later
    bool ignored = false;      // code packet: received and dropped as spoilt, neither written nor answered
    int replyStatus = -1;      // status of that reply; -1 when it was none or an identity reply
};

// Selects the commands a fault applies to.
struct CommandMatch
{
    enum class Scope
    {
        none,   // matches nothing
        every,  // matches every command
        ofKind  // matches the commands of `kind`, narrowed by the fields below
    };

    Scope scope = Scope::none;
    CommandKind kind = CommandKind::unknown;
    juce::int64 eraseAddress = -1; // erase: only the region at this address; -1 for every erase
    int packetIndex = -1;          // code packet: only this packet; -1 for every packet

    static CommandMatch everyCommand();
    static CommandMatch commandsOf (CommandKind kind);
    static CommandMatch eraseOf (juce::uint32 regionAddress);
    static CommandMatch packet (int index);

    bool matches (const ReceivedCommand& command) const;
};

// Replies withheld from the first `attempts` sends of packet `packetIndex`.
struct DroppedReplies
{
    int packetIndex = 0;
    int attempts = 1;
};

// Plain data, filled before the simulator is built, so that a test or a
// command-line front end can set it up field by field.
struct DeviceSimulatorConfig
{
    // The model played: its identities and its ROM map. The row must outlive the simulator.
    const DeviceModel* model = &DeviceModels::getProduct();

    // The identity reply carries the model's device-table entry
    // `identityEntry`; an index outside its table makes it carry
    // `foreignIdentity` instead.
    int identityEntry = 0;
    unsigned char foreignIdentity[4] = { 0x4B, 0x37, 0x7F, 0x00 };

    // The SysEx device ID its owner set (0..127), carried in byte 2 of every
    // reply; -1 for none set: the factory's (FactoryDeviceId).
    int deviceId = -1;

    // Commands that get no reply at all (they are still carried out).
    CommandMatch silentFor;

    // Commands answered with `injectedStatus` instead of their own reply. A
    // non-zero status means the device refused: the command is not carried out.
    CommandMatch injectedStatusFor;
    int injectedStatus = 0;

    // Packets whose first few sends are received and carried out without a
    // reply; the identical re-send is then accepted as a repeat.
    std::vector<DroppedReplies> droppedReplies;

    // Commands whose reply is held back until the next message has arrived.
    CommandMatch lateFor;

    // Commands whose reply goes out twice, the copy right after the original,
    // as from a MIDI path that echoes what it forwards.
    CommandMatch doubledFor;

    // Commands whose reply goes out twice, the copy only once the next message
    // has arrived, ahead of that message's own reply: a repeat that the
    // updater can only take for the next message's answer.
    CommandMatch lateCopyFor;

    // Code packets (by index) whose first send is received and ignored, as a
    // unit ignores a packet it finds spoilt: not written and not answered, so
    // only a re-send gets it written. Replies held back are still released.
    std::vector<int> ignoredPackets;

    // Applied where messages are delivered (DeviceLink), not by the core:
    int replyDelayMs = 0;        // each reply (and the noise before it) arrives this much later
    bool unrelatedMidi = false;  // unrelated messages go out before each reply
    int baud = 0;                // both directions cross a MIDI cable of this rate; 0: none
};

// Messages that a correct updater must ignore: notes, clock, active sensing,
// another maker's SysEx, status replies for another model byte or with a
// non-zero byte 4, and SysEx too short to be a reply. `deviceModelByte` is the
// simulated device's model byte, which the foreign status replies avoid.
std::vector<juce::MidiMessage> createUnrelatedMidi (juce::uint8 deviceModelByte);

class DeviceSimulator
{
public:
    // ROM bytes before any erase: not 0xFF, so that a write without an erase shows.
    static constexpr juce::uint8 factoryByte = 0x00;
    static constexpr juce::uint8 erasedByte = 0xFF;

    explicit DeviceSimulator (DeviceSimulatorConfig config = {});

    // Takes one complete message from the updater and returns what the device
    // sends back, in order: a reply held back earlier first, then this
    // message's own reply (unless a fault withholds it). Thread-safe.
    std::vector<juce::MidiMessage> handleMessage (const juce::MidiMessage& message);

    const DeviceSimulatorConfig& getConfig() const { return config; }
    // The model byte the device puts in its status replies and expects in commands.
    juce::uint8 getModelByte() const { return modelByte; }

    // Snapshots, each taken under the simulator's lock.
    std::vector<ReceivedCommand> getCommands() const;
    juce::StringArray getProtocolErrors() const;
    bool inUpdateMode() const;
    bool finished() const; // the finish command was accepted
    juce::MemoryBlock getRom() const;

    // Empty when the region holds `image` followed by erased bytes up to its
    // end; otherwise a description of the first difference.
    juce::String regionMismatch (juce::uint32 address, juce::uint32 size, const juce::MemoryBlock& image) const;
    // Empty when each of the model's images (`images`, in its row's order;
    // the product's: Main, MainInfo, Preset) is in its region as above and
    // every other region still holds its factory bytes.
    juce::String romMismatch (const std::vector<juce::MemoryBlock>& images) const;

private:
    struct Outcome
    {
        int status = SimulatorStatus::accepted;
        juce::String error; // empty when the command was carried out
    };

    bool withholdsReplyTo (const ReceivedCommand& command) const;
    juce::uint8 deviceIdOr (juce::uint8 factoryDeviceId) const;
    bool ignores (const ReceivedCommand& command) const;
    // Sends the reply to `command`, or holds it back for the next message.
    void answer (ReceivedCommand& command, int status, bool injected, std::vector<juce::MidiMessage>& replies);
    Outcome carryOut (const ReceivedCommand& command, const unsigned char* payload, int size);
    Outcome checkHeader (const ReceivedCommand& command) const;
    Outcome eraseRegion (const unsigned char* payload, int size);
    Outcome writePacket (const unsigned char* payload, int size);
    void notePacketAttempt (ReceivedCommand& command, const unsigned char* payload, int size);
    juce::String findMismatch (juce::uint32 address, juce::uint32 size, const juce::MemoryBlock& image,
                               juce::uint8 fill) const;

    const DeviceSimulatorConfig config;
    const DeviceModel& model;
    juce::uint8 identity[4] {};
    juce::uint8 modelByte = 0;

    mutable std::mutex lock;
    std::vector<juce::uint8> rom;
    std::vector<ReceivedCommand> commands;
    juce::StringArray protocolErrors;
    std::vector<juce::MidiMessage> heldReplies;
    std::vector<int> ignoredPacketSends; // packets whose one ignored send has come
    juce::MemoryBlock lastPacketPayload;
    bool lastPacketWritten = false;
    int lastPacketAttempt = 0;
    int packetCount = 0;
    bool updateMode = false;
    bool updateFinished = false;
};

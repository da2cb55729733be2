// The reply handler: whatever message arrives, the mailbox stays in one of
// its defined states. The stored status is -1 (no reply) or a status 0..255;
// the model byte is unchanged or that of a device-table entry, and changes
// only together with a status of 0; the result code is not the handler's to
// touch; a message that is no whole SysEx (F0 to F7) of at least 6 bytes
// changes nothing; and what the handler takes, the describer behind --log
// names alike ("status N", "identity reply").
// Each message arrives while the engine waits for the answer to a request:
// the identity request or a command, as the mode byte chooses.
//
// Input: the model byte known before, a mode byte, then either a MIDI byte
// stream (mode bit 0 set: parsed as a port delivers it) or one SysEx payload
// taken as it is, bytes of 0x80 and more included.

#include "CommandText.h"
#include "DeviceFirmData.h"
#include "FuzzSupport.h"
#include "MidiStreamParser.h"
#include "SysExMessages.h"
#include "SysExUpdaterTestPeer.h"

namespace
{
struct SilentListener : UpdateListener
{
    void showError (Outcome) override {}
    void showCompleted (Outcome) override {}
    void progressChanged (int, int) override {}
    void updateEnded() override {}
};

bool isTableModelByte (int value)
{
    for (int entry = 0; entry < DeviceFirmData::getDeviceNum(); ++entry)
        if (value == DeviceFirmData::getDeviceId (entry))
            return true;
    return false;
}

// The device's side of one exchange: the fuzzed message is its answer,
// delivered before the send returns, as the earliest reply would be.
class AnsweringOutput : public MidiOutputPort
{
public:
    AnsweringOutput (SysExUpdater& engineToFeed, const juce::MidiMessage& replyToSend)
        : engine (engineToFeed), reply (replyToSend)
    {
    }
    void sendMessageNow (const juce::MidiMessage&) override { engine.handleIncomingMidiMessage (reply); }

private:
    SysExUpdater& engine;
    const juce::MidiMessage& reply;
};

// Sends the request and lets `message` answer it, with no time to wait:
// an ignored message ends the exchange as a time-out.
void exchange (SysExUpdater& engine, bool identityRequest, const juce::MidiMessage& message)
{
    AnsweringOutput output (engine, message);
    engine.setOutput (&output);
    SysExUpdaterTestPeer peer (engine);
    juce::uint8 finish[SysExCommand::simpleCommandSize];
    const int length = createSimpleCommand (finish, exd_processed, (juce::uint8) peer.model());
    if (identityRequest)
        peer.exchange (exd_id, sizeof (exd_id), 0);
    else
        peer.exchange (finish, length, 0);
    engine.setOutput (nullptr);
}

void deliverAndCheck (SysExUpdater& engine, bool identityRequest, const juce::MidiMessage& message)
{
    const int statusBefore = -1; // the exchange arms the mailbox
    const SysExUpdaterTestPeer peer (engine);
    const int modelBefore = peer.model();
    const int resultBefore = UpdateResult::armedOrTimedOut;

    exchange (engine, identityRequest, message);

    const int status = peer.status();
    const int model = peer.model();
    require (status >= -1 && status <= 255, "the stored status is -1 or a status byte");
    require (peer.result() == resultBefore, "the handler leaves the result code alone");
    require (model == modelBefore || (isTableModelByte (model) && status == 0),
             "the model byte changes only to a table entry's, with status 0");

    const auto* raw = message.getRawData();
    const int size = message.getRawDataSize();
    const bool mayBeReply = message.isSysEx() && size >= 6 && raw[size - 1] == 0xF7;
    require (mayBeReply || (status == statusBefore && model == modelBefore), "other messages change nothing");

    // Waiting for the identity, the handler stores a status only for an identity it read.
    require (status == -1 || describeMessage (message) == describeDeviceReply (identityRequest ? -1 : status),
             "what the handler takes, the describer names alike");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto modelChoice = input.takeByte();
    const auto mode = input.takeByte();
    const auto bytes = input.takeRest();

    SilentListener listener;
    SysExUpdater engine (listener, [] { return false; }, UpdateLimits { 0, 0, 0.0, 0.0 });
    SysExUpdaterTestPeer (engine).setModel (modelChoice < 0x80 ? modelChoice : DeviceFirmData::getDeviceId (0));
    const bool identityRequest = (mode & 2) != 0;

    if ((mode & 1) != 0)
    {
        MidiStreamParser parser;
        parser.feed (bytes.data(), bytes.size(), [&] (const juce::MidiMessage& message) {
            deliverAndCheck (engine, identityRequest, message);
        });
    }
    else
    {
        deliverAndCheck (engine, identityRequest, sysExAround (bytes));
    }
    return 0;
}

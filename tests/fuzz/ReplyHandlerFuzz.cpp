// The reply handler: whatever message arrives, the mailbox stays in one of
// its defined states. replyStatus is -1 (no reply) or a status 0..255;
// deviceModelId is unchanged or the model byte of a device-table entry, and
// changes only together with a status of 0; resultCode is not the handler's
// to touch; a message that is no SysEx of at least 6 bytes changes nothing.
//
// Input: the model byte known before, a mode byte, then either a MIDI byte
// stream (odd mode: parsed as a port delivers it) or one SysEx payload taken
// as it is, bytes of 0x80 and more included (even mode).

#include "DeviceFirmData.h"
#include "FuzzSupport.h"
#include "MidiStreamParser.h"
#include "SysExUpdater.h"

namespace
{
struct SilentListener : UpdateListener
{
    void showError (const juce::String&) override {}
    void showCompleted (const juce::String&) override {}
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

void deliverAndCheck (SysExUpdater& engine, const juce::MidiMessage& message)
{
    const int statusBefore = engine.replyStatus.load();
    const int modelBefore = engine.deviceModelId.load();
    const int resultBefore = engine.resultCode.load();

    engine.handleIncomingMidiMessage (message);

    const int status = engine.replyStatus.load();
    const int model = engine.deviceModelId.load();
    require (status >= -1 && status <= 255, "replyStatus is -1 or a status byte");
    require (engine.resultCode.load() == resultBefore, "the handler leaves resultCode alone");
    require (model == modelBefore || (isTableModelByte (model) && status == 0),
             "the model byte changes only to a table entry's, with status 0");

    const bool mayBeReply = message.isSysEx() && message.getRawDataSize() >= 6;
    require (mayBeReply || (status == statusBefore && model == modelBefore), "other messages change nothing");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto modelChoice = input.takeByte();
    const auto mode = input.takeByte();
    const auto bytes = input.takeRest();

    SilentListener listener;
    SysExUpdater engine (listener, [] { return false; });
    engine.deviceModelId = modelChoice < 0x80 ? modelChoice : DeviceFirmData::getDeviceId (0);
    engine.resultCode = UpdateResult::armedOrTimedOut;
    engine.replyStatus = -1;

    if ((mode & 1) != 0)
    {
        MidiStreamParser parser;
        parser.feed (bytes.data(), bytes.size(), [&] (const juce::MidiMessage& message) {
            deliverAndCheck (engine, message);
            engine.replyStatus = -1; // armed again, as the next exchange does
        });
    }
    else
    {
        deliverAndCheck (engine, sysExAround (bytes));
    }
    return 0;
}

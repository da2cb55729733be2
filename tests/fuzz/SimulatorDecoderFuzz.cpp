// The device simulator's message decoder: every message it is given is
// answered or noted as a protocol error, and nothing it receives crashes it.
//
// Input: a mode byte, then either a MIDI byte stream that the simulator
// program's parser splits into messages (odd mode), or one SysEx payload taken
// as it is, bytes of 0x80 and more included (even mode).

#include "DeviceSimulator.h"
#include "FuzzSupport.h"
#include "MidiStreamParser.h"

namespace
{
void handleAndCheck (DeviceSimulator& device, const juce::MidiMessage& message)
{
    const auto errorsBefore = device.getProtocolErrors().size();
    const auto commandsBefore = device.getCommands().size();

    const auto replies = device.handleMessage (message);

    const auto commands = device.getCommands();
    require (commands.size() == commandsBefore + 1, "every message is noted as received");
    const bool answered = commands.back().answered;
    const bool flagged = device.getProtocolErrors().size() > errorsBefore;
    require (answered || flagged, "every message is answered or flagged");
    require (! answered || ! replies.empty(), "an answered message gets its reply");

    for (const auto& reply : replies)
    {
        const auto* raw = reply.getRawData();
        const auto size = reply.getRawDataSize();
        require (reply.isSysEx() && raw[size - 1] == 0xF7, "replies are whole SysEx messages");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto mode = input.takeByte();
    const auto bytes = input.takeRest();

    DeviceSimulator device;
    if ((mode & 1) != 0)
    {
        MidiStreamParser parser;
        parser.feed (bytes.data(), bytes.size(), [&] (const juce::MidiMessage& message) { handleAndCheck (device, message); });
    }
    else
    {
        handleAndCheck (device, sysExAround (bytes));
    }
    return 0;
}

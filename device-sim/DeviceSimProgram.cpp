#include "DeviceSimProgram.h"

#include "CommandText.h"
#include "Outcome.h"

#include <cstdio>

//==============================================================================
namespace
{
// A code packet also names which packet it is and which send of it.
juce::String describeReceived (const ReceivedCommand& command)
{
    const auto text = describeCommand (command);
    if (command.kind != CommandKind::codePacket)
        return text;
    return text + " (packet " + juce::String (command.packetIndex) + ", send " + juce::String (command.attempt + 1)
           + ")";
}

juce::String describeAnswer (const ReceivedCommand& command, const DeviceSimulatorConfig& config)
{
    if (command.ignored)
        return "ignored, no reply";
    if (! command.answered)
        return "no reply";
    auto reply = describeDeviceReply (command.replyStatus);
    if (config.doubledFor.matches (command))
        reply << ", sent twice";
    if (config.lateFor.matches (command))
        reply << ", held back";
    return reply;
}
} // namespace

DeviceSimProgram::DeviceSimProgram (const DeviceSimOptions& optionsToUse, MidiOutputPort& output,
                                    std::function<void()> onExit)
    : options (optionsToUse),
      core (optionsToUse.config),
      link (core.getConfig(), core.getModelByte(),
            [this] (const juce::MidiMessage& message) { return answer (message); },
            [&output] (const juce::MidiMessage& reply) { output.sendMessageNow (reply); },
            std::move (onExit))
{
}

// Called by the link, one message at a time, once the message has arrived.
DeviceLink::Answer DeviceSimProgram::answer (const juce::MidiMessage& message)
{
    const int protocolErrorsBefore = options.log ? core.getProtocolErrors().size() : 0;
    auto replies = core.handleMessage (message);
    const auto command = core.getCommands().back();

    if (options.log)
        log (command, protocolErrorsBefore);

    // The unit goes away as the packet arrives, without answering it.
    if (command.kind == CommandKind::codePacket && ++codePacketsReceived == options.exitAfterPackets)
        return { {}, true };

    writeRomOnceFinished();
    return { std::move (replies), options.exitAfterFinish && core.finished() };
}

// The ROM file is complete before the finish command is answered, so that
// whoever waits for the updater's success can read it at once.
void DeviceSimProgram::writeRomOnceFinished()
{
    if (options.romOutFile.isEmpty() || romWritten || ! core.finished())
        return;

    romWritten = true;
    const auto rom = core.getRom();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.romOutFile);
    if (! file.replaceWithData (rom.getData(), rom.getSize()))
    {
        std::fprintf (stderr, "mivo-device-sim: %s\n",
                      outcomeText (Outcome::romNotWritten, { file.getFullPathName() }).toRawUTF8());
        romFailed = true;
    }
}

void DeviceSimProgram::log (const ReceivedCommand& command, int protocolErrorsBefore)
{
    std::fprintf (stderr, "mivo-device-sim: %s: %s\n", describeReceived (command).toRawUTF8(),
                  describeAnswer (command, options.config).toRawUTF8());

    const auto errors = core.getProtocolErrors();
    for (int i = protocolErrorsBefore; i < errors.size(); ++i)
        std::fprintf (stderr, "mivo-device-sim:   protocol error: %s\n", errors[i].toRawUTF8());
}

/*
 * Carries each incoming message through the simulator core and sends the replies back, adding the
 * delays, noise and cable pacing that the options ask for. receive() is the one way in and does
 * everything in sequence under a lock: wait for the inbound cable, let the core handle the
 * message, log it, write the ROM file if due, then send. An exit can be asked for in place of the
 * replies or after them, and later messages are then ignored.
 */
#include "SimulatedDevice.h"

#include <cstdio>
#include <thread>

//==============================================================================
namespace
{
// A code packet also names which packet it is and which send of it.
juce::String describeReceived (const ReceivedCommand& command)
{
    const auto text = describeCommand (command);
    if (command.kind != CommandKind::codePacket)
        return text;
    // The attempt counts from 0, so the first send shows as 1; the packet index is printed from 0,
    // as on the command line.
    return text + " (packet " + juce::String (command.packetIndex) + ", send " + juce::String (command.attempt + 1)
           + ")";
}

juce::String describeAnswer (const ReceivedCommand& command, bool heldBack)
{
    if (! command.answered)
        return "no reply";
    // A negative replyStatus marks the identity reply, which has no status to show.
    const auto reply = command.replyStatus < 0 ? juce::String ("identity reply")
                                               : "status " + juce::String (command.replyStatus);
    return heldBack ? reply + ", held back" : reply;
}
} // namespace

// The options and the output are kept by reference and must outlive the device. Each direction has
// a cable of its own, so their pacing is counted separately.
SimulatedDevice::SimulatedDevice (const DeviceSimOptions& optionsToUse, MidiOutputPort& outputToUse,
                                  std::function<void()> exitHandler)
    : options (optionsToUse),
      output (outputToUse),
      onExit (std::move (exitHandler)),
      core (optionsToUse.config),
      inbound (optionsToUse.config.baud),
      outbound (optionsToUse.config.baud)
{
}

void SimulatedDevice::receive (const juce::MidiMessage& message)
{
    // Held through the sleeps as well, so a second message waits until the first has been
    // answered.
    const std::lock_guard<std::mutex> guard (lock);
    if (exitRequested)
        return;

    // The message is whole only once its last byte has crossed the cable.
    waitUntilCarried (inbound, message.getRawDataSize());

    // Remembers how many errors there were, so that log() prints just those this message adds.
    const int protocolErrorsBefore = options.log ? core.getProtocolErrors().size() : 0;
    const auto replies = core.handleMessage (message);
    const auto command = core.getCommands().back();

    if (options.log)
        log (command, protocolErrorsBefore);

    // Counted before comparing: with N = 3 the third packet makes 3 == 3 and ends the run. The
    // core has handled that packet, but its replies are dropped.
    if (command.kind == CommandKind::codePacket && ++codePacketsReceived == options.exitAfterPackets)
    {
        exit();
        return;
    }

    writeRomOnceFinished();
    send (replies);

    if (options.exitAfterFinish && core.finished())
        exit();
}

void SimulatedDevice::waitUntilCarried (MidiCable& cable, int byteCount)
{
    std::this_thread::sleep_until (cable.carry (MidiCable::Clock::now(), byteCount));
}

// Nothing is received or sent any more; the program ends as soon as it can.
void SimulatedDevice::exit()
{
    // Runs with the lock held, so onExit must not call receive().
    exitRequested = true;
    onExit();
}

void SimulatedDevice::send (const std::vector<juce::MidiMessage>& replies)
{
    if (replies.empty())
        return;

    // One delay for the whole batch, before any noise or reply goes out.
    if (options.config.replyDelayMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (options.config.replyDelayMs));

    std::vector<juce::MidiMessage> outgoing;
    for (const auto& reply : replies)
    {
        if (options.config.unrelatedMidi)
            for (auto& noise : createUnrelatedMidi (core.getModelByte()))
                outgoing.push_back (noise);
        outgoing.push_back (reply);
    }

    for (const auto& message : outgoing)
    {
        // Noise is paced like a reply, so it takes up cable time too.
        waitUntilCarried (outbound, message.getRawDataSize());
        output.sendMessageNow (message);
    }
}

// The ROM file is complete before the finish command is answered, so that
// whoever waits for the updater's success can read it at once.
void SimulatedDevice::writeRomOnceFinished()
{
    if (options.romOutFile.isEmpty() || romWritten || ! core.finished())
        return;

    // Set before writing, so a failed write is not tried again at the next message.
    romWritten = true;
    const auto rom = core.getRom();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.romOutFile);
    if (! file.replaceWithData (rom.getData(), rom.getSize()))
    {
        std::fprintf (stderr, "mivo-device-sim: can't write the ROM to %s\n", file.getFullPathName().toRawUTF8());
        // The run goes on; the failure shows in the exit code.
        romFailed = true;
    }
}

void SimulatedDevice::log (const ReceivedCommand& command, int protocolErrorsBefore)
{
    const bool heldBack = options.config.lateFor.matches (command);
    std::fprintf (stderr, "mivo-device-sim: %s: %s\n", describeReceived (command).toRawUTF8(),
                  describeAnswer (command, heldBack).toRawUTF8());

    const auto errors = core.getProtocolErrors();
    for (int i = protocolErrorsBefore; i < errors.size(); ++i)
        std::fprintf (stderr, "mivo-device-sim:   protocol error: %s\n", errors[i].toRawUTF8());
}

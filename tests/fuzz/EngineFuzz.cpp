// The update engine against a device whose replies are all fuzzed. The fuzz
// input is the device's whole reply stream, handed out one piece for each
// command the device receives, through the byte-stream ports the command line
// talks to a device program with. Whatever the device sends, the update ends,
// reports one outcome, and that outcome is one of the updater's own messages
// or the completion. When the pieces run out the device closes its stream,
// which the input reports as the unit gone: "Device disconnected.".
//
// Input: pieces of [length byte][that many bytes]; piece i answers command i.

#include "ByteStreamPorts.h"
#include "FuzzSupport.h"
#include "MidiStreamParser.h"
#include "UpdateSession.h"

#include "platform/Streams.h"

#include <mutex>
#include <thread>

namespace
{
// Tiny limits, so that a device that never answers ends the update fast.
// The one place to adapt when UpdateLimits changes.
UpdateLimits fuzzLimits()
{
    UpdateLimits limits;
    limits.commandLimitMs = 10;
    limits.packetLimitMs = 5;
    limits.wireMsPerByte = 0.0; // the pipe is no slow cable
    limits.echoListenFloorMs = 0.0; // each input may reach all three listens: keep them short
    return limits;
}

// Small images: MainInfo one packet, Preset one empty packet, Main two, so
// that ten good replies complete the update.
struct Images
{
    juce::MemoryBlock main { 4097, true }, mainInfo { 16, true }, preset;
};

const juce::StringArray& updaterMessages()
{
    static const juce::StringArray messages { "Time out error(1)", "Time out error(2)", "Time out error(3)",
                                              "Time out error(4)", "Time out error(5)", "Transfer error occurred.",
                                              "Illegal device connected.", "Please use the firmware update mode.",
                                              "Device disconnected." };
    return messages;
}

class OutcomeRecorder : public UpdateListener
{
public:
    void showError (Outcome failure) override { note ("error: " + outcomeText (failure)); }
    void showCompleted (Outcome completion) override { note ("completed: " + outcomeText (completion)); }

    void progressChanged (int written, int total) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        require (! ended, "no progress after the end");
        require (written >= lastWritten && written <= total, "progress only grows, up to the total");
        lastWritten = written;
    }

    void updateEnded() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        require (! ended, "the update ends once");
        ended = true;
    }

    juce::StringArray outcomes;
    bool ended = false;

private:
    void note (const juce::String& outcome)
    {
        const std::lock_guard<std::mutex> guard (lock);
        require (! ended, "no outcome after the end");
        outcomes.add (outcome);
    }

    std::mutex lock;
    int lastWritten = 0;
};

// A pipe that the fuzz target's own code made: both ends usable at once.
platform::Pipe newPipe()
{
    auto pipe = platform::makePipe();
    require (pipe.readEnd.isOpen() && pipe.writeEnd.isOpen(), "a pipe can be made");
    return pipe;
}

// Reads the updater's commands and answers each with the next piece of the
// fuzz input; closes its reply stream once the pieces have run out.
class FuzzedDevice
{
public:
    FuzzedDevice (std::vector<std::vector<juce::uint8>> piecesToSend, platform::Pipe& commandsToRead,
                  platform::Pipe& repliesToWrite)
        : pieces (std::move (piecesToSend)), commands (commandsToRead), replies (repliesToWrite),
          thread ([this] { answerUntilTheUpdaterCloses(); })
    {
    }

    ~FuzzedDevice() { thread.join(); }

private:
    void answerUntilTheUpdaterCloses()
    {
        juce::uint8 buffer[4096];
        for (;;)
        {
            const auto got = commands.readEnd.read (buffer, sizeof (buffer), platform::Deadline::max());
            if (got.status != platform::StreamStatus::complete)
                return;
            parser.feed (buffer, got.bytes, [this] (const juce::MidiMessage&) { answer(); });
        }
    }

    void answer()
    {
        if (next == pieces.size())
        {
            replies.writeEnd.close();
            return;
        }
        const auto& piece = pieces[next++];
        replies.writeEnd.write (piece.data(), piece.size(), platform::Deadline::max());
    }

    std::vector<std::vector<juce::uint8>> pieces;
    size_t next = 0;
    platform::Pipe& commands;
    platform::Pipe& replies;
    MidiStreamParser parser;
    std::thread thread;
};

std::vector<std::vector<juce::uint8>> splitIntoPieces (FuzzInput& input)
{
    std::vector<std::vector<juce::uint8>> pieces;
    while (input.remaining() > 0)
        pieces.push_back (input.takeBytes (input.takeByte()));
    return pieces;
}

// Nothing stops the update: even a device that goes away is reported.
void requireOneOfTheUpdatersOutcomes (const OutcomeRecorder& recorder)
{
    require (recorder.ended, "the update ends");
    require (recorder.outcomes.size() == 1, "one outcome");

    const auto& outcome = recorder.outcomes[0];
    const bool completed = outcome == "completed: Firmware update completed!";
    const bool ownError = outcome.startsWith ("error: ")
                          && updaterMessages().contains (outcome.fromFirstOccurrenceOf ("error: ", false, false));
    require (completed || ownError, "the outcome is one of the updater's own messages");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    static const Images images;
    static const FirmwareImageSet imageSet ({ images.main, images.mainInfo, images.preset });

    OutcomeRecorder recorder;
    UpdateSession session (recorder, [] { return false; }, fuzzLimits());
    session.setImages (imageSet);

    auto commands = newPipe();
    auto replies = newPipe();
    session.open (
        [&] (MidiReceiver& receiver) { return std::make_unique<ByteStreamMidiInput> (replies.readEnd, receiver); },
        std::make_unique<ByteStreamMidiOutput> (commands.writeEnd));

    {
        FuzzedDevice device (splitIntoPieces (input), commands, replies);
        session.run();
        session.close();           // the input stops, the ports go
        commands.writeEnd.close(); // the device sees the end of its input and stops
    }

    requireOneOfTheUpdatersOutcomes (recorder);
    return 0;
}

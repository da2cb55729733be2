#pragma once

#include "ConsoleUpdateReport.h"
#include "JsonEvents.h"
#include "JuceMidiPorts.h"
#include "MessageTranscript.h"
#include "UpdateSession.h"
#include "UpdaterCliOptions.h"

#include "platform/ChildProcess.h"

#include <atomic>
#include <functional>
#include <optional>

// "ERROR: message" on stderr.
void printError (const juce::String& message);

// One conversation with the device from the command line, an update or the
// cable check: the engine on a thread of its own, the ports or the device
// program it talks through, the outcome, and with --log the transcript of
// every message under the unit's label, with --json its events.
class CommandLineSession
{
public:
    CommandLineSession (const UpdaterCliOptions& options, MessageTranscript* transcript, JsonLines* json);
    ~CommandLineSession();

    int update (const FirmwareImageSet& images);
    int identify();

private:
    std::optional<Outcome> start();
    int finish (Outcome ending);
    juce::String labelOfUnit();
    UpdateListener& engineListener();
    std::optional<Outcome> connect();
    void runOnEngineThread (std::function<void()> work);
    bool shouldStop() const;
    std::optional<Outcome> openPorts();
    static void printPortFailure (Outcome failure);
    std::optional<Outcome> startDeviceProgram();
    Outcome reportFailure() const;

    const UpdaterCliOptions& options;
    MessageTranscript* const transcript;
    JsonLines* const json;
    std::atomic<bool> disconnected { false };
    ConsoleUpdateReport report;
    JuceMidiPorts system;
    platform::SpawnedProcess program;
    const juce::String label { labelOfUnit() };
    // These outlive the session, which reports to them.
    std::optional<UnitTranscript> unitTranscript;
    std::optional<UnitJsonEvents> jsonEvents;
    std::optional<BothListeners> reportAndEvents;
    UpdateSession session { engineListener(), [this] { return shouldStop(); } };
};

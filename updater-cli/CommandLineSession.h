#pragma once

#include "ConsoleUpdateReport.h"
#include "JsonEvents.h"
#include "MessageTranscript.h"
#include "UpdateDriver.h"
#include "UpdateHistory.h"
#include "UpdaterCliOptions.h"

#include "platform/ChildProcess.h"

#include <optional>

// "ERROR: message" on stderr, after `linePrefix` (a unit's label when a run has several).
void printError (const juce::String& message, const juce::String& linePrefix = {});
// "mivo-updater-cli: warning: message" on stderr: something went wrong beside
// the job, which it did not change.
void printWarning (const juce::String& message);

// What every unit of one run shares.
struct SharedUnitSettings
{
    MidiPortSystem& system;           // the ports of the units that use ports
    const FirmwareImageSet* images;   // null: only the cable check (--identify)
    const UpdateHistory* history;     // where each update is recorded; null: nowhere (--identify)
    bool verbose;                     // one line per exchange on stderr
    MessageTranscript* transcript;    // --log, or null
    JsonLines* json;                  // --json, or null
};

// One unit as the run found it before anything was opened: its ports, looked
// up once (an identifier is empty when no such port is listed), or its
// program, and its label.
struct FoundUnit
{
    UnitAddress address;
    MidiPortInfo input, output;
    juce::String label;
};

// One conversation with a unit from the command line, an update or the cable
// check: the ports or the device program it talks through, the engine, the
// outcome, and with --log the transcript of every message under the unit's
// label, with --json its events. An update also goes into the history, with
// its own transcript. start() on the thread that made it, run() on the
// unit's own thread, which may then destroy it. Its UpdateDriver runs the
// steps; the session prints the ending the driver reports, once the engine
// has returned it (a stopped update has no box to print at).
class CommandLineSession : private UpdateFrontEnd
{
public:
    // Every line it prints on stderr starts with `linePrefix`; `progressLine`
    // redraws the progress there.
    CommandLineSession (const SharedUnitSettings& shared, const FoundUnit& unit, const juce::String& linePrefix,
                        bool progressLine);
    // Ends the conversation: the ports go first, then the program they ran over.
    ~CommandLineSession();

    // Reports the unit's start (--json), then opens its ports or starts its
    // program. A failure is printed, reported (--json) and returned.
    std::optional<Outcome> start();
    // The update, or the identity request alone, on the calling thread; a
    // failure is printed. Then the outcome is reported (--json) and returned.
    Outcome run();
    // What --identify prints about the unit that answered; empty when none did.
    juce::String describeIdentity() const;
    // Why the update's history could not be written; empty when it was.
    juce::String getHistoryProblem() const;

private:
    // UpdateFrontEnd: the boxes' texts are printed with the ending.
    void showBox (const UpdateBox&) override {}
    void showEnding (const UpdateEnding& ending) override;

    bool shouldStop() const;
    UpdateListener& engineListener();
    UpdateDriverSettings driverSettings();
    MidiTrafficListener* trafficWatcher();
    UnitConnection unitConnection() const;
    std::optional<Outcome> startDeviceProgram();
    void printFailure (const UpdateEnding& ending) const;

    const SharedUnitSettings& shared;
    const FoundUnit unit;
    const juce::String linePrefix;
    ConsoleUpdateReport report;
    platform::SpawnedProcess program;
    // These outlive the session, which reports to them.
    std::optional<UnitTranscript> unitTranscript;
    std::optional<UpdateRecorder> history; // an update's, not a cable check's
    std::optional<BothTrafficListeners> bothTranscripts;
    std::optional<UnitJsonEvents> jsonEvents;
    std::optional<BothListeners> reportAndEvents;
    UpdateDriver driver { *this, [this] { return shouldStop(); }, driverSettings() };
    UpdateSession& session = driver.getSession();
};

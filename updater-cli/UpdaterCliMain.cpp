// mivo-updater-cli: the window's update, from a script or a terminal.

#include "JsonEvents.h"
#include "SystemMidiPorts.h"
#include "MessageTranscript.h"
#include "OptionTable.h"
#include "Outcome.h"
#include "PortListing.h"
#include "UnitRun.h"
#include "UpdateHistory.h"
#include "UpdaterCliOptions.h"

#include "platform/Console.h"
#include "platform/TerminationSignals.h"
#include "platform/TimerResolution.h"

#include <cstdio>
#include <optional>

namespace
{
int listPorts()
{
    SystemMidiPorts ports;
    const auto inputs = ports.getInputPorts();
    const auto outputs = ports.getOutputPorts();
    std::printf ("%s", formatPortLists (inputs, outputs).toRawUTF8());
    std::fprintf (stderr, "%s", explainMissingPorts (inputs, outputs, SystemMidiPorts::whatToCheckWithoutPorts()).toRawUTF8());
    return exitStatusOf (Outcome::portsListed);
}

// --history: the table on stdout; lines that hold no record, and a file
// longer than what was read, are said on stderr.
int showHistory()
{
    const UpdateHistory history (userHistoryFolder());
    const auto file = history.getFile().getFullPathName();
    const auto tail = history.readTail();
    // A read problem is tested first and is a failure; a history that is merely missing, below,
    // counts as shown, so a script run before the first update gets the same status as one run
    // after it.
    if (tail.problem.isNotEmpty())
    {
        std::fprintf (stderr, "mivo-updater-cli: %s\n",
                      outcomeText (Outcome::historyUnreadable, { file, tail.problem }).toRawUTF8());
        return exitStatusOf (Outcome::historyUnreadable);
    }
    if (tail.missing)
    {
        std::printf ("No update has been recorded yet (%s).\n", file.toRawUTF8());
        return exitStatusOf (Outcome::historyShown);
    }

    // The table is passed as an argument to "%s", not as the format, so a percent sign in a record
    // is printed as it stands.
    std::printf ("%s", formatHistoryTable (tail.records).toRawUTF8());
    if (tail.olderLeftOut)
        std::fprintf (stderr, "mivo-updater-cli: only the newest updates are shown: %s holds more\n", file.toRawUTF8());
    if (tail.skippedLines > 0)
        printWarning (juce::String (tail.skippedLines) + " lines of " + file + " hold no update and were left out");
    return exitStatusOf (Outcome::historyShown);
}

// The --log file, emptied, or nothing when none was asked for. A file that
// cannot be opened ends the program before anything is sent.
std::optional<int> openTranscript (const UpdaterCliOptions& options, const RunClock& clock,
                                   std::unique_ptr<MessageTranscript>& transcript)
{
    if (options.logFile.isEmpty())
        return std::nullopt;
    // A relative name is taken from the current directory, while getChildFile keeps an absolute
    // one as it is: "run.txt" started in /tmp becomes /tmp/run.txt, and /var/run.txt stays.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.logFile);
    juce::String problem;
    transcript = MessageTranscript::open (file, clock, problem);
    // Nothing is returned both here and when no --log was given; the caller tells the two apart by
    // whether `transcript` is null.
    if (transcript != nullptr)
        return std::nullopt;
    std::fprintf (stderr, "mivo-updater-cli: %s\n",
                  outcomeText (Outcome::logNotOpened, { file.getFullPathName(), problem }).toRawUTF8());
    return exitStatusOf (Outcome::logNotOpened);
}

//==============================================================================
// Before any unit starts, the images' failures, each on an error line.
class ImageFailureLines : public UpdateFrontEnd
{
public:
    void showBox (const UpdateBox& box) override { printError (box.text); }
};

// The shipped images or those in `directory`; every failure gets its line.
std::unique_ptr<const FirmwareImageSet> loadImages (const juce::String& directory)
{
    const ResourceBundle bundle = directory.isEmpty()
                                      ? ResourceBundle::mainBundle()
                                      : ResourceBundle (juce::File::getCurrentWorkingDirectory().getChildFile (directory));
    ImageFailureLines lines;
    return UpdateDriver::loadImages (bundle, lines);
}

// Every unit of the run, with the images loaded and checked once before
// any unit starts (an update, which goes into the history), or only the
// identity request (--identify).
int runAllUnits (const UpdaterCliOptions& options, MessageTranscript* transcript, JsonLines* json)
{
    std::unique_ptr<const FirmwareImageSet> images;
    std::optional<UpdateHistory> history;
    if (! options.identifyOnly)
    {
        images = loadImages (options.resourcesDirectory);
        if (! images->allLoaded())
            return exitStatusOf (Outcome::imagesNotLoaded);
        history.emplace (userHistoryFolder());
    }

    platform::TerminationSignals::install();
    SystemMidiPorts system;
    return runUnits ({ options,
                       { system, images.get(), history.has_value() ? &*history : nullptr, options.verbose, transcript,
                         json },
                       stdout });
}
} // namespace

int main (int argc, char** argv)
{
    platform::useUtf8ConsoleOutput();
    platform::useBinaryStandardStreams();
    // A named object, so that it lasts until main returns; an unnamed one would be destroyed at
    // the end of this line.
    const platform::FineTimerResolution fineTimers;
    // The transcript and the JSON events are given this same clock, so a line in one can be
    // matched with an event in the other.
    const RunClock clock;
    const auto commandLine = platform::commandLineArguments (argc, argv);
    // The first entry is the program's name, which the parser does not expect.
    const std::vector<std::string> arguments (commandLine.begin() + 1, commandLine.end());
    UpdaterCliOptions options;

    const auto problem = parseUpdaterCliOptions (arguments, options);
    // A status here means that the command line has been answered in full, by the usage error, the
    // help or the version; without one the program goes on.
    if (const auto status = answerCommandLine ({ "mivo-updater-cli", problem, updaterCliUsage(),
                                                 options.mode == UpdaterCliOptions::Mode::help,
                                                 options.mode == UpdaterCliOptions::Mode::version }))
        return *status;

    if (options.mode == UpdaterCliOptions::Mode::listPorts)
        return listPorts();
    if (options.mode == UpdaterCliOptions::Mode::showHistory)
        return showHistory();

    // Owned by main and lent to the run as a plain pointer, which is null without --log.
    std::unique_ptr<MessageTranscript> transcript;
    if (const auto status = openTranscript (options, clock, transcript))
        return *status;
    std::optional<JsonLines> json;
    if (options.json)
        json.emplace (stdout, clock);
    // Null without --json. The pointer does more than carry events: runUnits prints its closing
    // lines on stdout only when it is null.
    auto* const events = json.has_value() ? &*json : nullptr;
    return runAllUnits (options, transcript.get(), events);
}

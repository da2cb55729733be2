#include "Outcome.h"

#include <array>

namespace
{
// One row per outcome, in the enum's order. Every field is given: a row
// cannot leave its text or its exit status out.
struct OutcomeRow
{
    constexpr OutcomeRow (Outcome o, const char* t, int status) : outcome (o), text (t), exitStatus (status) {}

    Outcome outcome;
    const char* text;
    int exitStatus;
};

// Exit statuses: 0 the job is done; 1 it failed for a reason outside the
// program (the device, the ROM file); 2 the command line was wrong (or
// names a --log file that cannot be opened or one port for two units, found
// before anything is sent); 3 an
// image failed to load; 4 a port or a program could not be opened; 130 a
// Ctrl-C, SIGTERM or SIGHUP (128 + SIGINT, as a shell reports a Ctrl-C).
constexpr std::array<OutcomeRow, (size_t) Outcome::count> table { {
    { Outcome::completed, "Firmware update completed!", 0 },
    { Outcome::supportedDevice, "", 0 },
    { Outcome::identityTimedOut, "Time out error(1)", 1 },
    { Outcome::updateModeTimedOut, "Time out error(2)", 1 },
    { Outcome::eraseTimedOut, "Time out error(3)", 1 },
    { Outcome::packetTimedOut, "Time out error(4)", 1 },
    { Outcome::finishTimedOut, "Time out error(5)", 1 },
    { Outcome::illegalDevice, "Illegal device connected.", 1 },
    { Outcome::notInUpdateMode, "Please use the firmware update mode.", 1 },
    { Outcome::transferError, "Transfer error occurred.", 1 },
    { Outcome::deviceDisconnected, "Device disconnected.", 1 },
    { Outcome::cancelled, "Update cancelled.", 130 },

    { Outcome::imageMissing, "%1 file doesn't exist.", 3 },
    { Outcome::imageUnreadable, "Failed to load %1 file.", 3 },
    { Outcome::imageInvalid, "Invalid %1 file.", 3 },
    { Outcome::imagesNotLoaded, "Failed to load binary file.", 3 },

    { Outcome::inputPortFailed, "Can't open MIDI In device.", 4 },
    { Outcome::outputPortFailed, "Can't open MIDI Out device.", 4 },
    { Outcome::deviceProgramFailed, "Can't start device program.", 4 },
    { Outcome::portsListed, "", 0 },
    { Outcome::usageError, "", 2 },
    { Outcome::logNotOpened, "can't open the log file %1: %2", 2 },
    { Outcome::historyShown, "", 0 },
    { Outcome::historyUnreadable, "can't read the update history %1: %2", 1 },
    { Outcome::portNamedTwice, "the MIDI %1 port %2 is named for more than one unit", 2 },

    { Outcome::simulatorEnded, "", 0 },
    { Outcome::romNotWritten, "can't write the ROM to %1", 1 },
    // The details are the system's own words for why (SystemMidiPorts).
    { Outcome::virtualPortsUnavailable,
      "virtual MIDI ports are not available on this system:\n%1\n"
      "Use --stdio with mivo-updater-cli --device-cmd instead.",
      4 },
    { Outcome::virtualPortsRefused,
      "can't create the virtual MIDI ports \"%1\":\n%2\n"
      "Use --stdio with mivo-updater-cli --device-cmd instead.",
      4 },
    { Outcome::rawDeviceRefused, "can't open the raw MIDI device: %1", 4 },
} };

constexpr bool everyRowInItsPlace()
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].outcome != (Outcome) i)
            return false;
    return true;
}
static_assert (everyRowInItsPlace(), "each outcome needs its row, in the enum's order");

const OutcomeRow& rowOf (Outcome outcome)
{
    jassert (outcome != Outcome::count);
    return table[(size_t) outcome];
}
} // namespace

// One pass over the table's text, so that a detail holding "%2" stays as it is.
juce::String outcomeText (Outcome outcome, const juce::StringArray& details)
{
    const char* const text = rowOf (outcome).text;
    const char* literalStart = text;
    juce::String result;
    for (const char* c = text; *c != 0; ++c)
    {
        const int detail = c[0] == '%' && c[1] >= '1' && c[1] <= '9' ? c[1] - '1' : -1;
        if (! juce::isPositiveAndBelow (detail, details.size()))
            continue;
        result << juce::String::fromUTF8 (literalStart, (int) (c - literalStart)) << details[detail];
        ++c;
        literalStart = c + 1;
    }
    return result + juce::String::fromUTF8 (literalStart);
}

int exitStatusOf (Outcome outcome)
{
    return rowOf (outcome).exitStatus;
}

bool succeeded (Outcome outcome)
{
    return outcome == Outcome::completed || outcome == Outcome::supportedDevice;
}

juce::String errorBoxTitle()
{
    return "ERROR";
}

juce::String incompleteFirmwareAdvice()
{
    return "The unit's firmware is now incomplete: keep the unit connected and powered and run the update again "
           "(if it no longer starts normally, start it in its firmware update mode first).";
}

Outcome outcomeOfImageLoad (int loaderResult)
{
    switch (loaderResult)
    {
        case MyMacUtility::missing:    return Outcome::imageMissing;
        case MyMacUtility::readFailed: return Outcome::imageUnreadable;
        default:
            jassert (loaderResult == MyMacUtility::invalid); // a loaded image is no failure
            return Outcome::imageInvalid;
    }
}

juce::String describeImageFailure (const ImageFailure& failure)
{
    return outcomeText (outcomeOfImageLoad (failure.loaderResult), { failure.name });
}

juce::StringArray describeImageFailures (const FirmwareImageSet& images)
{
    juce::StringArray texts;
    for (const auto& failure : images.getFailures())
        texts.add (describeImageFailure (failure));
    return texts;
}

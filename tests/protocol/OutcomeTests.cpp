#include "Outcome.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// The ways out that are no failure: the job a program was asked for is done.
const std::set<Outcome> successes { Outcome::completed, Outcome::supportedDevice, Outcome::portsListed,
                                    Outcome::historyShown, Outcome::simulatorEnded };

std::vector<Outcome> everyOutcome()
{
    std::vector<Outcome> outcomes;
    for (int value = 0; value < (int) Outcome::count; ++value)
        outcomes.push_back ((Outcome) value);
    return outcomes;
}
} // namespace

// The texts themselves are pinned where users meet them (the engine's, the
// window's and both programs' tests); here every value, including one added
// later, is checked for a status a script can rely on.
TEST (Outcome, EveryValueHasAnExitStatusAScriptCanTellApart)
{
    const std::set<int> documented { 0, 1, 2, 3, 4, 130 };
    for (const auto outcome : everyOutcome())
    {
        const int status = exitStatusOf (outcome);
        EXPECT_EQ (documented.count (status), 1u) << "Outcome " << (int) outcome << " exits with " << status;
        EXPECT_EQ (status == 0, successes.count (outcome) == 1) << "Outcome " << (int) outcome;
    }
}

// The ways out that have a text of their own say something; the others end
// without a fixed text: a failure among them would go unexplained.
TEST (Outcome, OnlySuccessesAndUsageErrorsEndWithoutAText)
{
    const std::set<Outcome> withoutText { Outcome::supportedDevice, Outcome::portsListed, Outcome::historyShown,
                                          Outcome::usageError, Outcome::simulatorEnded };
    for (const auto outcome : everyOutcome())
        EXPECT_EQ (outcomeText (outcome).isEmpty(), withoutText.count (outcome) == 1) << "Outcome " << (int) outcome;
}

TEST (Outcome, FillsInTheDetailsInOrder)
{
    EXPECT_EQ (outcomeText (Outcome::romNotWritten, { "/tmp/rom.bin" }), "can't write the ROM to /tmp/rom.bin");
    EXPECT_EQ (outcomeText (Outcome::virtualPortsRefused, { "Sim", "The system's MIDI service refused them." }),
               "can't create the virtual MIDI ports \"Sim\":\n"
               "The system's MIDI service refused them.\n"
               "Use --stdio with mivo-updater-cli --device-cmd instead.");
    EXPECT_EQ (outcomeText (Outcome::transferError, { "ignored" }), "Transfer error occurred.");
    // A port named by the user is taken as it is, even with a placeholder in it.
    EXPECT_TRUE (outcomeText (Outcome::virtualPortsRefused, { "50%2 off", "refused" })
                     .startsWith ("can't create the virtual MIDI ports \"50%2 off\":\n"));
    // A detail left out leaves its placeholder.
    EXPECT_EQ (outcomeText (Outcome::imageInvalid), "Invalid %1 file.");
}

TEST (Outcome, ImageFailuresNameTheImage)
{
    struct Case
    {
        const char* image;
        int result;
        const char* message;
    };
    const Case cases[] {
        { "Main", MyMacUtility::missing, "Main file doesn't exist." },
        { "Main", MyMacUtility::readFailed, "Failed to load Main file." },
        { "Main", MyMacUtility::invalid, "Invalid Main file." },
        { "MainInfo", MyMacUtility::missing, "MainInfo file doesn't exist." },
        { "MainInfo", MyMacUtility::readFailed, "Failed to load MainInfo file." },
        { "MainInfo", MyMacUtility::invalid, "Invalid MainInfo file." },
        { "Preset", MyMacUtility::missing, "Preset file doesn't exist." },
        { "Preset", MyMacUtility::readFailed, "Failed to load Preset file." },
        { "Preset", MyMacUtility::invalid, "Invalid Preset file." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (describeImageFailure ({ 0, c.image, c.result }), juce::String (c.message));
        EXPECT_EQ (exitStatusOf (outcomeOfImageLoad (c.result)), 3) << c.message;
    }
}

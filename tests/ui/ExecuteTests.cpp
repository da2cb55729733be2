#include "PanelSupport.h"

namespace
{
// An "Execute" that must not start an update: which ports are listed when
// the panel reads its lists, which the user picks, what is listed (and
// refused) by the time "Execute" is pressed, and what the panel then does.
struct RefusedExecute
{
    const char* name; // a test name: letters only
    Strings inputs, outputs;
    int inputChoice, outputChoice;
    Strings inputsAtExecute, outputsAtExecute;
    juce::String refused;
    juce::String message;
    Strings firstPressLog, secondPressLog;
};

void PrintTo (const RefusedExecute& refusal, std::ostream* stream)
{
    *stream << refusal.name;
}

class ExecuteRefused : public PanelTest, public ::testing::WithParamInterface<RefusedExecute>
{
};

const juce::String cantOpenIn ("Can't open MIDI In device.");
const juce::String cantOpenOut ("Can't open MIDI Out device.");
} // namespace

// The panel stays idle: one box per press, every control enabled, no update
// thread, and a second press tries again (releasing the input the first
// press left open).
TEST_P (ExecuteRefused, ShowsItsBoxLeavesThePanelIdleAndCanBePressedAgain)
{
    const auto& refusal = GetParam();
    ports.setInputs (refusal.inputs);
    ports.setOutputs (refusal.outputs);
    buildPanel();
    inputCombo().setSelectedItemIndex (refusal.inputChoice);
    outputCombo().setSelectedItemIndex (refusal.outputChoice);
    ports.setInputs (refusal.inputsAtExecute);
    ports.setOutputs (refusal.outputsAtExecute);
    if (refusal.refused.isNotEmpty())
        ports.refuse (refusal.refused);

    for (const auto& expectedLog : { refusal.firstPressLog, refusal.secondPressLog })
    {
        click (executeButton());

        EXPECT_EQ (boxes.takeBoxes(), std::vector<ShownBox> { errorBox (refusal.message) });
        EXPECT_EQ (ports.takeLog(), expectedLog);
        EXPECT_FALSE (panel->isThreadRunning());
        for (auto* control : controls())
            EXPECT_TRUE (control->isEnabled()) << control->getName();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Ports, ExecuteRefused,
    ::testing::Values (
        RefusedExecute { "InputRefuses", { "A" }, { "X" }, 0, 0, { "A" }, { "X" }, "A", cantOpenIn,
                         { "open input A" }, { "open input A" } },
        RefusedExecute { "OutputRefuses", { "A" }, { "X" }, 0, 0, { "A" }, { "X" }, "X", cantOpenOut,
                         { "open input A", "start A", "open output X" },
                         { "stop A", "close input A", "open input A", "start A", "open output X" } },
        // The chosen port was unplugged after the list was read.
        RefusedExecute { "ChosenInputGone", { "A", "B" }, { "X" }, 1, 0, { "A" }, { "X" }, {}, cantOpenIn,
                         { "open input B" }, { "open input B" } },
        RefusedExecute { "ChosenOutputGone", { "A" }, { "X", "Y" }, 0, 1, { "A" }, { "X" }, {}, cantOpenOut,
                         { "open input A", "start A", "open output Y" },
                         { "stop A", "close input A", "open input A", "start A", "open output Y" } },
        // Another port now stands where the chosen one stood in the list:
        // the panel must not open it in the chosen one's place.
        RefusedExecute { "ChosenInputReplacedAtItsIndex", { "A", "B" }, { "X" }, 1, 0, { "A", "C" }, { "X" }, {},
                         cantOpenIn, { "open input B" }, { "open input B" } }),
    [] (const auto& info) { return std::string (info.param.name); });

using RescanDevice = PanelTest;

TEST_F (RescanDevice, ReadsBothListsAgainSelectsTheFirstPortsAndEnablesExecuteOnlyWithBoth)
{
    ports.setInputs ({ "A", "B" });
    buildPanel();
    inputCombo().setSelectedItemIndex (1);
    EXPECT_FALSE (executeButton().isEnabled());

    struct Step
    {
        Strings inputs, outputs;
        bool executeEnabled;
    };
    const Step steps[] {
        { { "B", "C", "D" }, { "X", "Y" }, true }, // an output connected; the earlier choice is not kept
        { { "B" }, {}, false },                    // the output unplugged again
        { {}, {}, false },
        { { "A" }, { "X" }, true },
    };

    for (const auto& step : steps)
    {
        ports.setInputs (step.inputs);
        ports.setOutputs (step.outputs);
        click (rescanButton());
        pumpQueuedMessages();

        expectListed (inputCombo(), step.inputs);
        expectListed (outputCombo(), step.outputs);
        EXPECT_EQ (executeButton().isEnabled(), step.executeEnabled) << "inputs " << step.inputs.size() << ", outputs " << step.outputs.size();
    }

    // Rescanning opens no port.
    EXPECT_TRUE (ports.getLog().empty());
    EXPECT_TRUE (boxes.getBoxes().empty());
}

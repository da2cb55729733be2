#include "PanelSupport.h"

// Executes that start the update thread. The fake device never answers, so
// with the short time limits the update ends at the identity request.
namespace
{
const char* const identityRequest = "send f0 7e 00 06 01 f7";

// Notes the controls in the order they are disabled.
class DisableOrder : private juce::ComponentListener
{
public:
    explicit DisableOrder (std::vector<juce::Component*> controlsToWatch) : controls (std::move (controlsToWatch))
    {
        for (auto* control : controls)
            control->addComponentListener (this);
    }
    ~DisableOrder() override
    {
        for (auto* control : controls)
            control->removeComponentListener (this);
    }

    Strings disabled;

private:
    void componentEnablementChanged (juce::Component& control) override
    {
        if (! control.isEnabled())
            disabled.push_back (control.getName());
    }

    std::vector<juce::Component*> controls;
};

class ThreadedExecute : public PanelTest
{
protected:
    bool waitForUpdateEnd()
    {
        return pumpUntil ([this] { return ! panel->isThreadRunning() && exitButton().isEnabled(); });
    }
};
} // namespace

TEST_F (ThreadedExecute, DisablesEveryControlInOrderRunsTheUpdateAndEnablesOnlyExitAfterwards)
{
    ports.setInputs ({ "A" });
    ports.setOutputs ({ "X" });
    buildPanel();
    DisableOrder order (controls());

    click (executeButton());

    EXPECT_EQ (order.disabled,
               (Strings { "Execute", "Exit", "Rescan Device", "Input Device", "Output Device" }));
    ASSERT_TRUE (waitForUpdateEnd());

    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { errorBox ("Time out error(1)") });
    EXPECT_EQ (ports.getLog(), (Strings { "open input A", "start A", "open output X", identityRequest }));
    for (auto* control : controls())
        if (control != &exitButton())
        {
            EXPECT_FALSE (control->isEnabled()) << control->getName();
        }
}

// The lists changed between reading and "Execute": the panel opens the ports
// the user chose, by the identifiers captured with the lists, not whatever
// now stands at the chosen positions.
TEST_F (ThreadedExecute, OpensTheChosenPortsEvenWhenTheListsChangedSince)
{
    ports.setInputs ({ "A", "B" });
    ports.setOutputs ({ "X", "Y" });
    buildPanel();
    inputCombo().setSelectedItemIndex (1);
    outputCombo().setSelectedItemIndex (1);
    ports.setInputs ({ "B", "C" });
    ports.setOutputs ({ "Z", "Y", "X" });

    click (executeButton());
    ASSERT_TRUE (waitForUpdateEnd());

    EXPECT_EQ (ports.getLog(), (Strings { "open input B", "start B", "open output Y", identityRequest }));
}

// Closing the window while the update waits for a reply: the panel stops the
// update thread, which ends without a box and sends nothing more, and only
// then stops and releases the ports.
TEST_F (ThreadedExecute, DestroyingThePanelStopsTheUpdateBeforeReleasingThePorts)
{
    ports.setInputs ({ "A" });
    ports.setOutputs ({ "X" });
    buildPanel (goodImages, { UpdateLimits::productCommandLimitMs, UpdateLimits::productPacketLimitMs });

    click (executeButton());
    ASSERT_TRUE (pumpUntil ([this] { return ports.hasLogged (identityRequest); }));
    ASSERT_TRUE (panel->isThreadRunning());

    panel.reset();

    EXPECT_TRUE (boxes.getBoxes().empty());
    EXPECT_EQ (ports.getLog(), (Strings { "open input A", "start A", "open output X", identityRequest, "stop A",
                                          "close input A", "close output X" }));
}

// The unit is unplugged while the update waits for its reply: the time-out
// names the disconnection. A unit still listed keeps the time-out message
// (the first test above).
TEST_F (ThreadedExecute, AUnitUnpluggedDuringTheUpdateIsReportedAsDisconnected)
{
    ports.setInputs ({ "A" });
    ports.setOutputs ({ "X" });
    buildPanel (goodImages, { 1000, 5 });

    click (executeButton());
    ASSERT_TRUE (pumpUntil ([this] { return ports.hasLogged (identityRequest); }));
    ports.setInputs ({});
    ASSERT_TRUE (waitForUpdateEnd());

    EXPECT_EQ (boxes.getBoxes(), std::vector<ShownBox> { errorBox ("Device disconnected.") });
}

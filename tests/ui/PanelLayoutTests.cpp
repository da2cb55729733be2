/*
 * Pins the panel's geometry, texts, colours and enabling, and the window around it, to literal
 * values. The layout checks share one table of children, which is walked for whatever panel is
 * passed in. Tests that need ports fill the fake lists before building the panel, then look the
 * controls up, so a renamed button or list fails as missing rather than as misplaced. The window
 * test makes its own ports, boxes and images instead of using the fixture.
 */
#include "HelloWorldWindow.h"
#include "PanelSupport.h"

namespace
{
using PanelLayout = PanelTest;

// Holds a way to find the child rather than a pointer to it, because the table outlives the panels
// it is used on.
struct PlacedChild
{
    const char* description;
    std::function<juce::Component&(juce::Component&)> find;
    // Relative to the panel, as x, y, width, height.
    juce::Rectangle<int> bounds;
};

// Built on the first call and then shared. The lambdas capture nothing, so they work on any panel.
// Their spelled-out return type matters: a deduced one would return the component by value, and
// components cannot be copied.
const std::vector<PlacedChild>& placedChildren()
{
    static const std::vector<PlacedChild> children {
        { "input list", [] (juce::Component& p) -> juce::Component& { return findCombo (p, "Input Device"); },
          { 120, 15, 356, 24 } },
        { "output list", [] (juce::Component& p) -> juce::Component& { return findCombo (p, "Output Device"); },
          { 120, 45, 356, 24 } },
        { "Execute", [] (juce::Component& p) -> juce::Component& { return findButton (p, "Execute"); },
          { 365, 170, 50, 24 } },
        { "Exit", [] (juce::Component& p) -> juce::Component& { return findButton (p, "Exit"); },
          { 425, 170, 50, 24 } },
        { "Rescan Device", [] (juce::Component& p) -> juce::Component& { return findButton (p, "Rescan Device"); },
          { 356, 75, 120, 24 } },
        { "progress bar", [] (juce::Component& p) -> juce::Component& { return findProgressBar (p); },
          { 30, 130, 450, 24 } },
        { "counter", [] (juce::Component& p) -> juce::Component& { return findCounterLabel (p); },
          { 380, 103, 100, 24 } },
    };
    return children;
}

void expectFixedLayout (juce::Component& panel)
{
    for (const auto& child : placedChildren())
        EXPECT_EQ (child.find (panel).getBounds(), child.bounds) << child.description;

    // The captions are checked apart from the table because JUCE derives an attached label's width
    // from its text and font. Only the edges that do not depend on the font are fixed: the right
    // edge meets the list's left edge at 120, and the top and height follow the list.
    for (const auto* comboName : { "Input Device", "Output Device" })
    {
        auto& combo = findCombo (panel, comboName);
        const auto labelBounds = findAttachedLabel (panel, combo).getBounds();
        EXPECT_EQ (labelBounds.getRight(), 120) << comboName;
        EXPECT_EQ (labelBounds.getY(), combo.getY()) << comboName;
        EXPECT_EQ (labelBounds.getHeight(), 24) << comboName;
    }
}
} // namespace

TEST_F (PanelLayout, ChildrenSitInTheirFixedPlacesWhateverThePanelSize)
{
    ports.setInputs ({ "in" });
    ports.setOutputs ({ "out" });
    buildPanel();

    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 500, 210));
    expectFixedLayout (*panel);

    // Wider and shorter than the built size. At height 100 the buttons at y 170 lie wholly below
    // the panel's edge, and they must still not move.
    panel->setSize (800, 100);
    expectFixedLayout (*panel);
}

TEST_F (PanelLayout, ControlsShowTheirTextsAndColours)
{
    ports.setInputs ({ "in" });
    ports.setOutputs ({ "out" });
    buildPanel();

    EXPECT_EQ (findAttachedLabel (*panel, inputCombo()).getText(), "Input Device:");
    EXPECT_EQ (findAttachedLabel (*panel, outputCombo()).getText(), "Output Device:");

    for (auto* combo : { &inputCombo(), &outputCombo() })
        EXPECT_EQ (combo->findColour (juce::ComboBox::buttonColourId), juce::Colour (0xFF808080)) << combo->getName();
    for (auto* button : { &executeButton(), &exitButton(), &rescanButton() })
    {
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF808080))
            << button->getButtonText();
        // Failure messages elsewhere print getName(), so name and text have to agree for them to
        // point at the right button.
        EXPECT_EQ (button->getName(), button->getButtonText());
        EXPECT_TRUE (button->getTooltip().isEmpty());
    }

    auto& bar = findProgressBar (*panel);
    EXPECT_EQ (bar.findColour (juce::ProgressBar::backgroundColourId), juce::Colour (0xFFC0C0C0));
    EXPECT_EQ (bar.findColour (juce::ProgressBar::foregroundColourId), juce::Colour (0xFF0000FF));
    // The cast gives null for any other look, so this checks the type of the look in use, not
    // which instance it is.
    EXPECT_NE (dynamic_cast<ProgressBarLookAndFeel*> (&bar.getLookAndFeel()), nullptr);
    // Only the bar has the bar's look.
    EXPECT_EQ (dynamic_cast<ProgressBarLookAndFeel*> (&executeButton().getLookAndFeel()), nullptr);

    auto& counter = findCounterLabel (*panel);
    EXPECT_EQ (counter.getJustificationType(), juce::Justification (juce::Justification::centredRight));
}

namespace
{
// The identifiers offered in each list, and whether "Execute" may be pressed with them.
struct ListCase
{
    Strings inputs;
    Strings outputs;
    bool executeEnabled;
};

// Takes the parameter through WithParamInterface because PanelTest already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class PanelEnablement : public PanelTest, public ::testing::WithParamInterface<ListCase>
{
};
} // namespace

TEST_P (PanelEnablement, ExecuteNeedsAPortInBothListsAndTheFirstPortsAreSelected)
{
    ports.setInputs (GetParam().inputs);
    ports.setOutputs (GetParam().outputs);
    buildPanel();

    EXPECT_EQ (executeButton().isEnabled(), GetParam().executeEnabled);
    // The other controls stay enabled even when both lists are empty, so the user can still rescan
    // or leave.
    for (auto* control : controls())
        if (control != &executeButton())
        {
            EXPECT_TRUE (control->isEnabled()) << control->getName();
        }

    // Covers the selection as well as the entries: the first port is selected, or nothing when the
    // list is empty.
    expectListed (inputCombo(), GetParam().inputs);
    expectListed (outputCombo(), GetParam().outputs);
}

// The four combinations of empty and filled lists, then lists of different lengths (three and
// two), which would show up a mix-up between input and output.
INSTANTIATE_TEST_SUITE_P (PortLists, PanelEnablement,
                          ::testing::Values (ListCase { {}, {}, false },
                                             ListCase { { "in" }, {}, false },
                                             ListCase { {}, { "out" }, false },
                                             ListCase { { "in" }, { "out" }, true },
                                             ListCase { { "a", "b", "c" }, { "x", "y" }, true }));

TEST (MainWindow, IsAFixedCentredWindowWithMinimiseAndCloseOnlyAroundThePanel)
{
    FakeMidiPorts ports;
    RecordingBoxPresenter boxes;
    const ImageDirectory images;
    // Declared after the objects its panel refers to, so it is destroyed before them.
    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle(), boxes); });

    EXPECT_EQ (window.getName(), "Mivo K7r System v1.10 Updater");
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_FALSE (window.isResizable());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xFF000000));

    EXPECT_NE (window.getMinimiseButton(), nullptr);
    EXPECT_NE (window.getCloseButton(), nullptr);
    // JUCE returns null for a title bar button the window was not given.
    EXPECT_EQ (window.getMaximiseButton(), nullptr);

    // Fatal, because the lines below dereference the content component.
    ASSERT_NE (dynamic_cast<MainComponent*> (window.getContentComponent()), nullptr);
    EXPECT_EQ (window.getContentComponent()->getBounds().getWidth(), 500);
    EXPECT_EQ (window.getContentComponent()->getBounds().getHeight(), 210);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    // Halving odd sizes in whole pixels can shift the centre by one. A window 239 high placed at
    // 420 in an area 1080 high has its centre at 420 + 119 = 539, against 540.
    const auto offCentre = window.getBounds().getCentre() - display->userArea.getCentre();
    EXPECT_LE (std::abs (offCentre.x), 1);
    EXPECT_LE (std::abs (offCentre.y), 1);

    EXPECT_TRUE (boxes.getBoxes().empty());
}

// The buttons keep their fixed 50-pixel width, so their font must leave room
// for the whole word "Execute" (the classic look's text inset is a quarter of
// the button height on each side; the text may be squeezed to 70 % at most).
TEST_F (PanelLayout, ButtonLabelsFitTheirFixedWidthsUnshortened)
{
    buildPanel();
    for (const auto* text : { "Execute", "Exit", "Rescan Device" })
    {
        auto& button = findButton (*panel, text);
        const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
        // The inset on each side, as the classic look computes it. At height 24 the second term is
        // 2 + 24 / 4 = 8, so unless the font is small enough for the first term to win, a 50-pixel
        // button has 50 - 16 = 34 pixels of room.
        const int inset = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + button.getHeight() / 4);
        const float room = (float) (button.getWidth() - 2 * inset);
        // Squeezing to 70 % is allowed, so 34 pixels of room hold a text up to about 48 pixels
        // wide at its natural width.
        EXPECT_LE (font.getStringWidthFloat (text) * 0.7f, room) << text;
    }
}

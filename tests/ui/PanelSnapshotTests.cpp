#include "HelloWorldWindow.h"
#include "PanelSupport.h"

namespace
{
void savePng (const juce::Image& image, const char* fileName)
{
    const auto file = juce::File (MIVO_SNAPSHOT_DIR).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// What the screen shows of some windows, the later ones on top, in one image
// that covers them all.
struct ScreenShot
{
    explicit ScreenShot (const std::vector<juce::Component*>& windows)
    {
        for (auto* window : windows)
            area = area.isEmpty() ? window->getScreenBounds() : area.getUnion (window->getScreenBounds());

        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        for (auto* window : windows)
            g.drawImageAt (window->createComponentSnapshot (window->getLocalBounds()),
                           window->getScreenX() - area.getX(), window->getScreenY() - area.getY());
    }

    // Where `component` is in the image.
    juce::Rectangle<int> placeOf (const juce::Component& component) const
    {
        return component.getScreenBounds() - area.getPosition();
    }

    juce::Rectangle<int> area;
    juce::Image image;
};

// The columns [first, last] holding pixels darker than `brightness` (text)
// inside `area`, or {-1, -1}.
std::pair<int, int> darkColumns (const juce::Image& image, juce::Rectangle<int> area, float brightness = 0.5f)
{
    std::pair<int, int> columns { -1, -1 };
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt (x, y).getPerceivedBrightness() < brightness)
            {
                columns = { columns.first < 0 ? x : columns.first, x };
                break;
            }
    return columns;
}
} // namespace

// The panel as the user first sees it, saved beside the build for a look:
// light grey, the silver bar still empty, the counter's text at its right.
TEST (PanelSnapshot, ShowsTheIdlePanel)
{
    FakeMidiPorts ports;
    ports.setInputs ({ "A" });
    ports.setOutputs ({ "X" });
    RecordingBoxPresenter boxes;
    const ImageDirectory images;
    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle(), boxes); });
    auto& panel = *window.getContentComponent();
    pumpQueuedMessages();

    const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds());
    savePng (snapshot, "panel-snapshot.png");

    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 500, 210));
    const juce::Colour lightgrey (0xFFD3D3D3), silver (0xFFC0C0C0);
    for (auto [x, y] : { std::pair (2, 2), std::pair (200, 115), std::pair (497, 207), std::pair (10, 190) })
        EXPECT_EQ (snapshot.getPixelAt (x, y), lightgrey) << "panel at " << x << ", " << y;
    for (auto [x, y] : { std::pair (32, 132), std::pair (90, 142), std::pair (477, 151) })
        EXPECT_EQ (snapshot.getPixelAt (x, y), silver) << "bar at " << x << ", " << y;

    // "0/704100", right-aligned in the counter's 380..480.
    const auto counterText = darkColumns (snapshot, { 380, 103, 100, 24 });
    EXPECT_GE (counterText.first, 400);
    EXPECT_GE (counterText.second, 465);
}

// The window where the system offers no MIDI port, saved beside the build for
// a look (window-no-ports.png), and with the input list opened
// (window-no-ports-list-open.png): both lists and the drop-down say what to do.
TEST (PanelSnapshot, EmptyPortListsSayWhatToDo)
{
    const juce::String advice ("No MIDI ports found: connect the unit and press Rescan Device");
    FakeMidiPorts ports;
    RecordingBoxPresenter boxes;
    const ImageDirectory images;
    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle(), boxes); });
    auto& panel = *window.getContentComponent();
    pumpQueuedMessages();

    const ScreenShot shot ({ &window });
    savePng (shot.image, "window-no-ports.png");

    // Greyed text, as JUCE draws a list's text when nothing is selected.
    constexpr float greyText = 0.8f;
    for (auto* name : { "Input Device", "Output Device" })
    {
        SCOPED_TRACE (name);
        auto& combo = findCombo (panel, name);
        EXPECT_EQ (combo.getNumItems(), 0);
        EXPECT_EQ (combo.getTextWhenNothingSelected(), advice);
        EXPECT_EQ (combo.getTextWhenNoChoicesAvailable(), advice);

        // The advice runs from the list's left edge to beyond its middle;
        // the arrow button at its right is left out.
        const auto textArea = shot.placeOf (combo).withTrimmedRight (combo.getHeight()).reduced (1, 4);
        const auto text = darkColumns (shot.image, textArea, greyText);
        EXPECT_LT (text.first, textArea.getX() + 12);
        EXPECT_GT (text.second, textArea.getCentreX());
    }

    auto& input = findCombo (panel, "Input Device");
    input.showPopup();
    juce::Component* menu = nullptr;
    ASSERT_TRUE (pumpUntil ([&] {
        menu = juce::Component::getCurrentlyModalComponent();
        return menu != nullptr;
    }));
    pumpQueuedMessages();
    const ScreenShot openShot ({ &window, menu });
    savePng (openShot.image, "window-no-ports-list-open.png");

    // The drop-down holds the advice as its one (disabled) line, and is at
    // least as wide as the list.
    EXPECT_GE (menu->getWidth(), input.getWidth());
    const auto menuText = darkColumns (openShot.image, openShot.placeOf (*menu).reduced (2), greyText);
    EXPECT_GT (menuText.second - menuText.first, input.getWidth() / 2);
    input.hidePopup();
    pumpQueuedMessages();
}

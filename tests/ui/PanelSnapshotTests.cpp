#include "HelloWorldWindow.h"
#include "PanelSupport.h"

namespace
{
bool isDark (juce::Colour pixel)
{
    return pixel.getPerceivedBrightness() < 0.5f;
}

// The columns [first, last] holding dark (text) pixels inside `area`, or {-1, -1}.
std::pair<int, int> darkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    std::pair<int, int> columns { -1, -1 };
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (isDark (image.getPixelAt (x, y)))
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
    const auto file = juce::File (MIVO_SNAPSHOT_DIR).getChildFile ("panel-snapshot.png");
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, stream));
    }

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

#include "HelloWorldWindow.h"
#include "PanelSupport.h"

namespace
{
struct StartupCase
{
    const char* name; // a test name: letters only
    ImageState main, mainInfo, preset;
    std::vector<ShownBox> boxes; // in the order shown
    int total;                   // the counter's total
};

void PrintTo (const StartupCase& startup, std::ostream* stream)
{
    *stream << startup.name;
}

class Startup : public ::testing::TestWithParam<StartupCase>
{
protected:
    FakeMidiPorts ports;
    RecordingBoxPresenter boxes;
};

using State = ImageState;
} // namespace

// The boxes come while the panel is built inside the hidden main window,
// one per failed image in load order, and the window appears afterwards.
TEST_P (Startup, EachFailedImageIsReportedInLoadOrderBeforeTheWindowAppears)
{
    const auto& startup = GetParam();
    ports.setInputs ({ "in" });
    ports.setOutputs ({ "out" });
    const ImageDirectory images (startup.main, startup.mainInfo, startup.preset);

    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle(), boxes); });

    EXPECT_EQ (boxes.getBoxes(), startup.boxes);
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (images.fifoWasOpened()) << "a FIFO was opened for reading; that can block for ever";

    auto& panel = *window.getContentComponent();
    EXPECT_EQ (findCounterLabel (panel).getText(), "0/" + juce::String (startup.total));

    // Execute refuses on every press while an image is missing, and opens nothing.
    auto& execute = findButton (panel, "Execute");
    const auto refuses = ! startup.boxes.empty();
    if (refuses)
    {
        boxes.takeBoxes();
        for (int press = 0; press < 2; ++press)
        {
            click (execute);
            EXPECT_EQ (boxes.takeBoxes(), std::vector<ShownBox> { errorBox ("Failed to load binary file.", true) });
        }
        EXPECT_TRUE (ports.getLog().empty());
        EXPECT_TRUE (execute.isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P (
    ImageSets, Startup,
    ::testing::Values (
        StartupCase { "AllGood", State::good, State::good, State::good, {},
                      mainImageSize + mainInfoImageSize + presetImageSize },
        StartupCase { "MainMissingPresetCorrupt", State::missing, State::good, State::corrupt,
                      { errorBox ("Main file doesn't exist."), errorBox ("Invalid Preset file.") }, mainInfoImageSize },
        StartupCase { "MainInfoCorrupt", State::good, State::corrupt, State::good,
                      { errorBox ("Invalid MainInfo file.") }, mainImageSize + presetImageSize },
        StartupCase { "AllMissing", State::missing, State::missing, State::missing,
                      { errorBox ("Main file doesn't exist."), errorBox ("MainInfo file doesn't exist."),
                        errorBox ("Preset file doesn't exist.") },
                      0 },
        StartupCase { "AllCorrupt", State::corrupt, State::corrupt, State::corrupt,
                      { errorBox ("Invalid Main file."), errorBox ("Invalid MainInfo file."),
                        errorBox ("Invalid Preset file.") },
                      0 },
        // A FIFO would block a plain open() before the window ever appeared;
        // /dev/zero would never end.
        StartupCase { "NoRegularFiles", State::fifo, State::directory, State::device,
                      { errorBox ("Failed to load Main file."), errorBox ("Failed to load MainInfo file."),
                        errorBox ("Failed to load Preset file.") },
                      0 },
        StartupCase { "MainInfoFifo", State::good, State::fifo, State::good,
                      { errorBox ("Failed to load MainInfo file.") }, mainImageSize + presetImageSize }),
    [] (const auto& info) { return std::string (info.param.name); });

// The product's boxes: a real AlertWindow with the warning icon, the title
// "ERROR" and one "OK" button, up while the main window is still hidden.
TEST (StartupAlertWindows, AreRealWarningBoxesShownBeforeTheWindow)
{
    FakeMidiPorts ports;
    const ImageDirectory images (State::corrupt, State::good, State::missing);
    const AlertWindowDismisser dismisser;

    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle()); });

    const std::vector<ShownBox> expected { errorBox ("Invalid Main file."), errorBox ("Preset file doesn't exist.") };
    EXPECT_EQ (dismisser.getBoxes(), expected);
    EXPECT_TRUE (window.isShowing());
}

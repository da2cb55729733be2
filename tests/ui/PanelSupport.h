#pragma once

#include "Boxes.h"
#include "FifoReaderWatch.h"
#include "FakeMidiPorts.h"
#include "MainComponent.h"

#include <gtest/gtest.h>

#include <functional>

// The shipped images' sizes; the counter's total is a sum of these.
constexpr int mainImageSize = 600001;
constexpr int mainInfoImageSize = 4096;
constexpr int presetImageSize = 100003;

enum class ImageState
{
    good,      // the shipped file
    missing,   // no file
    corrupt,   // the shipped file with one byte changed: the digest differs
    fifo,      // a FIFO nobody writes to: opening it for reading would block
    directory, // a directory of that name
    device     // a link to the device node /dev/zero, which never ends
};

// A scratch resource directory holding the three images, each in the given
// state; removed when the object goes.
class ImageDirectory
{
public:
    ImageDirectory (ImageState main = ImageState::good, ImageState mainInfo = ImageState::good,
                    ImageState preset = ImageState::good);
    ~ImageDirectory();
    ImageDirectory (const ImageDirectory&) = delete;
    ImageDirectory& operator= (const ImageDirectory&) = delete;

    const ResourceBundle& bundle() const { return resources; }

    // Whether anything opened one of the FIFOs for reading (and was let go).
    bool fifoWasOpened() const;

private:
    void place (const juce::String& fileName, ImageState state);

    juce::File directory;
    ResourceBundle resources;
    std::vector<std::unique_ptr<FifoReaderWatch>> fifoWatches;
};

// Runs the message loop until `condition` holds; false if it still does not
// after `limitMs` (a safety net against hanging, not a timing check).
bool pumpUntil (const std::function<bool()>& condition, int limitMs = 20000);

// Lets the message loop handle what is already queued, e.g. asynchronous
// change notifications.
void pumpQueuedMessages();

// Clicks the button the way a mouse click does (through the message loop)
// and returns once the click, with any modal box it raised, has been handled.
void click (juce::Button& button);

// The panel's children, found the way a user sees them.
juce::TextButton& findButton (juce::Component& panel, const juce::String& text);
juce::ComboBox& findCombo (juce::Component& panel, const juce::String& name);
juce::Label& findAttachedLabel (juce::Component& panel, const juce::Component& owner);
juce::Label& findCounterLabel (juce::Component& panel);
// The line left of "Execute" that says what to do about a unit left without complete firmware.
juce::Label& findAdviceLabel (juce::Component& panel);
juce::ProgressBar& findProgressBar (juce::Component& panel);

// The list shows the fake ports `identifiers` by name, the first one selected.
void expectListed (const juce::ComboBox& combo, const Strings& identifiers);

// A panel on fake ports with boxes recorded, and the images it loads.
class PanelTest : public ::testing::Test
{
protected:
    void buildPanel (const ImageDirectory& images, UpdateLimits limits = { 5, 5 });
    void buildPanel() { buildPanel (goodImages); }

    juce::TextButton& executeButton() { return findButton (*panel, "Execute"); }
    juce::TextButton& exitButton() { return findButton (*panel, "Exit"); }
    juce::TextButton& rescanButton() { return findButton (*panel, "Rescan Device"); }
    juce::ComboBox& inputCombo() { return findCombo (*panel, "Input Device"); }
    juce::ComboBox& outputCombo() { return findCombo (*panel, "Output Device"); }
    // The five controls, in the order "Execute" disables them.
    std::vector<juce::Component*> controls()
    {
        return { &executeButton(), &exitButton(), &rescanButton(), &inputCombo(), &outputCombo() };
    }

    FakeMidiPorts ports;
    RecordingBoxPresenter boxes;
    ImageDirectory goodImages;
    std::unique_ptr<MainComponent> panel;
};

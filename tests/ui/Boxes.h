#pragma once

#include "BoxPresenter.h"
#include "FakeMidiPorts.h"

#include <mutex>
#include <ostream>
#include <vector>

// One message box as the user saw it.
struct ShownBox
{
    juce::String icon; // "warning" or "info"
    juce::String title;
    juce::String message;
    Strings buttons;
    // Whether the main window was on screen while the box was up (only
    // known for boxes raised on the message thread; false otherwise).
    bool mainWindowShowing = false;

    bool operator== (const ShownBox& other) const;
};

void PrintTo (const ShownBox& box, std::ostream* stream);

// An "ERROR" warning box with the one button "OK".
ShownBox errorBox (const juce::String& message, bool overMainWindow = false);

// True while a main window of the updater is visible on the screen.
bool mainWindowIsShowing();

// Records each box and returns at once, as if the user had pressed "OK".
// Safe to call from the update thread.
class RecordingBoxPresenter : public BoxPresenter
{
public:
    void showWarning (const juce::String& title, const juce::String& message, const juce::String& buttonText) override;
    void showInfo (const juce::String& title, const juce::String& message, const juce::String& buttonText) override;

    std::vector<ShownBox> getBoxes() const;
    std::vector<ShownBox> takeBoxes();

private:
    void record (const juce::String& icon, const juce::String& title, const juce::String& message,
                 const juce::String& buttonText);

    mutable std::mutex mutex;
    std::vector<ShownBox> boxes;
};

// Dismisses every modal AlertWindow shortly after it appears, as a user
// pressing its first button would, and records what it showed. Lives on the
// message thread: its timer fires inside the box's modal loop.
class AlertWindowDismisser : private juce::Timer
{
public:
    AlertWindowDismisser();
    ~AlertWindowDismisser() override;

    const std::vector<ShownBox>& getBoxes() const { return boxes; }

private:
    void timerCallback() override;

    std::vector<ShownBox> boxes;
};

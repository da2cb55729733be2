#pragma once

#include "ClassicLook.h"
#include "HelloWorldWindow.h"
#include "SystemMidiPorts.h"
#include "QuitOnTerminationSignals.h"
#include "WineRepaints.h"

// The application object JUCE drives: opens the main window on start and
// deletes it on shutdown. The command line is ignored. SIGINT, SIGTERM and
// SIGHUP quit as the close button does.
class JUCEHelloWorldApplication : public juce::JUCEApplication
{
public:
    JUCEHelloWorldApplication() = default;
    ~JUCEHelloWorldApplication() override = default;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    // Both outlive the window: the window is drawn in the look, and its panel
    // holds ports opened through midiPorts.
    std::unique_ptr<ScopedClassicLook> look;
    SystemMidiPorts midiPorts;
    std::unique_ptr<QuitOnTerminationSignals> quitOnSignals;
    std::unique_ptr<WineRepaints> wineRepaints;
    std::unique_ptr<HelloWorldWindow> mainWindow;
};

#include "JUCEHelloWorldApplication.h"

void JUCEHelloWorldApplication::initialise (const juce::String&)
{
    look = std::make_unique<ScopedClassicLook>();
    // Before the window: a signal during a start-up box quits too.
    quitOnSignals = std::make_unique<QuitOnTerminationSignals> ([] { quit(); });
    // Before the window too: start-up boxes must repaint.
    wineRepaints = std::make_unique<WineRepaints>();
    mainWindow = std::make_unique<HelloWorldWindow> (midiPorts);
}

void JUCEHelloWorldApplication::shutdown()
{
    // Deleting the window deletes the panel, which stops an update in progress.
    mainWindow.reset();
    wineRepaints.reset();
    quitOnSignals.reset();
    look.reset();
}

const juce::String JUCEHelloWorldApplication::getApplicationName()
{
    return JUCE_APPLICATION_NAME_STRING;
}

const juce::String JUCEHelloWorldApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool JUCEHelloWorldApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEHelloWorldApplication::anotherInstanceStarted (const juce::String&)
{
    // Requests to open files are ignored.
}

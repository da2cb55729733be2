/*
 * Builds the updater's main window around a panel and ends the application when that window is
 * closed.
 */
#include "HelloWorldWindow.h"

#include "DeviceModels.h"

const juce::String myProduct (DeviceModels::getProduct().name);

HelloWorldWindow::HelloWorldWindow (MidiPortSystem& midiPorts)
    : HelloWorldWindow ([&midiPorts] { return std::make_unique<MainComponent> (midiPorts); })
{
}

HelloWorldWindow::HelloWorldWindow (const PanelFactory& createPanel)
    : juce::DocumentWindow (myProduct + " Updater", juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    // The window takes ownership of the panel and, because of the true, resizes itself to fit it,
    // so the size read below is already the final one.
    setContentOwned (createPanel().release(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void HelloWorldWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

/*
 * Forwards both kinds of box to JUCE's blocking showMessageBox, differing only in the icon, and
 * hands out the shared presenter that MainComponent uses by default.
 */
#include "BoxPresenter.h"

void AlertWindowBoxPresenter::showWarning (const juce::String& title, const juce::String& message,
                                           const juce::String& buttonText)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message, buttonText);
}

void AlertWindowBoxPresenter::showInfo (const juce::String& title, const juce::String& message,
                                        const juce::String& buttonText)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, title, message, buttonText);
}

AlertWindowBoxPresenter& AlertWindowBoxPresenter::instance()
{
    // Built on the first call, an initialisation that C++ makes thread-safe.
    static AlertWindowBoxPresenter presenter;
    return presenter;
}

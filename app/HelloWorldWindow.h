#pragma once

#include "MainComponent.h"

#include <functional>

// The product the window is titled after.
extern const juce::String myProduct;

// The one main window: its content is the updater panel. Minimise and close
// buttons only, a fixed size, centred on the screen.
class HelloWorldWindow : public juce::DocumentWindow
{
public:
    using PanelFactory = std::function<std::unique_ptr<MainComponent>()>;

    // The product's window: a panel on the given MIDI ports, with the shipped images.
    explicit HelloWorldWindow (MidiPortSystem& midiPorts);
    // The panel is made by `createPanel` while the window is still hidden, so
    // that the panel's start-up boxes come before the window appears.
    explicit HelloWorldWindow (const PanelFactory& createPanel);
    ~HelloWorldWindow() override = default;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelloWorldWindow)
};

#pragma once

#include "BoxPresenter.h"
#include "ProgressBarLookAndFeel.h"

#include "FirmwareImages.h"
#include "MidiPorts.h"
#include "ResourceBundle.h"
#include "SysExUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The updater panel: the two MIDI port lists, "Execute", "Exit" and
// "Rescan Device", the progress bar and the byte counter. It loads and checks
// the three firmware images when it is built, owns the open ports and the
// update engine, is the update thread "SysExThread", and receives the
// device's replies from the input port.
class MainComponent : public juce::Component,
                      public juce::Thread,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public MidiReceiver,
                      public UpdateListener
{
public:
    // The product passes only the MIDI ports; tests also pass a resource
    // directory, a box presenter and short time limits.
    explicit MainComponent (MidiPortSystem& midiPorts,
                            const ResourceBundle& resources = ResourceBundle::mainBundle(),
                            BoxPresenter& boxes = AlertWindowBoxPresenter::instance(),
                            UpdateLimits limits = {});
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    // On the port's receive thread: forwards replies from the port opened for
    // the update to the engine.
    void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) override;
    // The update thread: one whole update.
    void run() override;

    // Reads both port lists again and selects the first entry of each.
    void updateMIDIDeviceList();

    // UpdateListener: called by the engine on the update thread.
    void showError (const juce::String& message) override;
    void showCompleted (const juce::String& message) override;
    void progressChanged (int writtenBytes, int totalBytes) override;
    void updateEnded() override;

private:
    bool loadImage (FirmwareImage image, juce::MemoryBlock& block);
    void showErrorBox (const juce::String& message);

    void setUpDeviceList (std::unique_ptr<juce::ComboBox>& combo, std::unique_ptr<juce::Label>& label,
                          const juce::String& name, juce::Array<MidiPortInfo> available,
                          juce::Array<MidiPortInfo>& devices, juce::StringArray& names);
    static void fillDeviceList (juce::ComboBox& combo, juce::Array<MidiPortInfo> available,
                                juce::Array<MidiPortInfo>& devices, juce::StringArray& names);
    std::unique_ptr<juce::TextButton> createButton (const juce::String& text);
    bool bothDeviceListsHavePorts() const;

    void executeUpdate();
    void rescanDevices();
    std::unique_ptr<MidiInputPort> openSelectedInput();
    std::unique_ptr<MidiOutputPort> openSelectedOutput();
    void watchForDisconnection();

    MidiPortSystem& midiPorts;
    const ResourceBundle& resources;
    BoxPresenter& boxes;

    // Declared before the children so that it outlives the progress bar that uses it.
    ProgressBarLookAndFeel progressBarLook;

    juce::MemoryBlock mainImage;
    juce::MemoryBlock presetImage;
    juce::MemoryBlock mainInfoImage;
    bool mainLoaded = true;
    bool presetLoaded = true;
    bool mainInfoLoaded = true;

    // The mailbox, send buffer, counters and ROM operations of an update.
    SysExUpdater updater;

    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;

    // The ports as listed when the lists were last read, by combo box index.
    // A port is opened by the identifier captured here, so that a list that
    // changed since then cannot make "Execute" open another port.
    juce::Array<MidiPortInfo> inputDevices;
    juce::Array<MidiPortInfo> outputDevices;
    juce::StringArray inputDeviceNames;
    juce::StringArray outputDeviceNames;

    double progress = 0.0;

    std::unique_ptr<juce::ComboBox> inputDeviceCombo;
    std::unique_ptr<juce::Label> inputDeviceLabel;
    std::unique_ptr<juce::ComboBox> outputDeviceCombo;
    std::unique_ptr<juce::Label> outputDeviceLabel;
    std::unique_ptr<juce::TextButton> executeButton;
    std::unique_ptr<juce::TextButton> exitButton;
    std::unique_ptr<juce::TextButton> rescanButton;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> counterLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

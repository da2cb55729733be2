#pragma once

#include "BoxPresenter.h"
#include "ProgressBarLookAndFeel.h"

#include "UpdateDriver.h"
#include "UpdateHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The updater panel: the two MIDI port lists, "Execute", "Exit" and
// "Rescan Device", the progress bar and the byte counter. It loads and checks
// the three firmware images when it is built, is the update thread
// "SysExThread", and runs each update through its UpdateDriver, whose
// session owns the open ports and the engine and holds the computer's sleep
// off meanwhile. It shows what the driver reports: the boxes, the progress
// and, once a box is dismissed, the advice in a line left of "Execute".
// Each update goes into the user's history; a history that cannot be
// written shows nothing.
class MainComponent : public juce::Component,
                      public juce::Thread,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public UpdateFrontEnd
{
public:
    // The product passes only the MIDI ports; tests also pass a resource
    // directory, a box presenter, short time limits and a history folder.
    explicit MainComponent (MidiPortSystem& midiPorts,
                            const ResourceBundle& resources = ResourceBundle::mainBundle(),
                            BoxPresenter& boxes = AlertWindowBoxPresenter::instance(),
                            UpdateLimits limits = {}, const juce::File& historyFolder = userHistoryFolder());
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    // The update thread: one whole update.
    void run() override;

    // Reads both port lists again and selects the first entry of each.
    void updateMIDIDeviceList();

    // UpdateFrontEnd: what the driver reports, on the update thread but
    // for the image failures and a port that would not open.
    void showBox (const UpdateBox& box) override;
    void showProgress (int writtenBytes, int totalBytes) override;
    void showEnding (const UpdateEnding& ending) override;

private:

    void setUpDeviceList (std::unique_ptr<juce::ComboBox>& combo, std::unique_ptr<juce::Label>& label,
                          const juce::String& name, juce::Array<MidiPortInfo> available,
                          juce::Array<MidiPortInfo>& devices, juce::StringArray& names);
    static void fillDeviceList (juce::ComboBox& combo, juce::Array<MidiPortInfo> available,
                                juce::Array<MidiPortInfo>& devices, juce::StringArray& names);
    std::unique_ptr<juce::TextButton> createButton (const juce::String& text);
    bool bothDeviceListsHavePorts() const;

    void executeUpdate();
    UnitConnection chosenUnit() const;
    void rescanDevices();
    void disableControls();

    MidiPortSystem& midiPorts;
    BoxPresenter& boxes;

    // Declared before the children so that it outlives the progress bar that uses it.
    ProgressBarLookAndFeel progressBarLook;

    // Main, MainInfo and Preset; a failed one stays empty and "Execute" refuses.
    const std::unique_ptr<const FirmwareImageSet> images;

    // Each update's transcript and record; declared before the driver, which reports to it.
    UpdateRecorder history;

    // The steps of each update, and its session: the open ports and the engine.
    UpdateDriver driver;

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
    std::unique_ptr<juce::Label> adviceLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

#include "MainComponent.h"

namespace
{
const juce::String okButtonText ("OK");
const juce::String noPortsText ("No MIDI ports found: connect the unit and press Rescan Device");

constexpr int panelWidth = 500;
constexpr int panelHeight = 210;
constexpr int stopTimeoutMilliseconds = 2000;
constexpr float adviceFontHeight = 12.0f;

// The port the user chose, as it was listed when the list was read; empty
// when nothing is chosen, which no port system opens.
juce::String identifierOf (const juce::ComboBox& combo, const juce::Array<MidiPortInfo>& devices)
{
    const auto index = combo.getSelectedItemIndex();
    return juce::isPositiveAndBelow (index, devices.size()) ? devices.getReference (index).identifier : juce::String();
}
} // namespace

MainComponent::MainComponent (MidiPortSystem& portSystem, const ResourceBundle& resourceBundle,
                              BoxPresenter& boxPresenter, UpdateLimits limits, const juce::File& historyFolder)
    : juce::Thread ("SysExThread"),
      midiPorts (portSystem),
      boxes (boxPresenter),
      // Each failed image is shown at once, while the window is still hidden;
      // the panel is built all the same and "Execute" refuses later.
      images (UpdateDriver::loadImages (resourceBundle, *this)),
      history (UpdateHistory (historyFolder), "mivo-updater"),
      driver (*this, [this] { return threadShouldExit(); }, { &history, nullptr, false, limits })
{
    driver.getSession().watchTraffic (&history);
    driver.getSession().holdSleepOffDuringUpdates ("mivo-updater");
    driver.setImages (*images);

    setUpDeviceList (inputDeviceCombo, inputDeviceLabel, "Input Device", midiPorts.getInputPorts(), inputDevices,
                     inputDeviceNames);
    setUpDeviceList (outputDeviceCombo, outputDeviceLabel, "Output Device", midiPorts.getOutputPorts(),
                     outputDevices, outputDeviceNames);

    executeButton = createButton ("Execute");
    exitButton = createButton ("Exit");
    rescanButton = createButton ("Rescan Device");
    executeButton->setEnabled (bothDeviceListsHavePorts());

    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (*progressBar);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colours::silver);
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colours::blue);
    progressBar->setLookAndFeel (&progressBarLook);

    counterLabel = std::make_unique<juce::Label> (juce::String(), juce::String::formatted ("0/%d", images->getTotalBytes()));
    addAndMakeVisible (*counterLabel);
    counterLabel->setJustificationType (juce::Justification::centredRight);

    // Empty until an update leaves the unit without complete firmware; the
    // lines wrap within the free space left of "Execute".
    adviceLabel = std::make_unique<juce::Label> ("Advice", juce::String());
    addAndMakeVisible (*adviceLabel);
    adviceLabel->setFont (juce::Font (adviceFontHeight));
    adviceLabel->setBorderSize ({});
    adviceLabel->setJustificationType (juce::Justification::topLeft);
    adviceLabel->setColour (juce::Label::textColourId, juce::Colours::darkred);

    setSize (panelWidth, panelHeight);
}

MainComponent::~MainComponent()
{
    // The update thread and the receive thread use the ports, the images and
    // the engine: both are stopped before anything is released. The children
    // go next (member order), and the progress bar's look after them.
    if (isThreadRunning())
        stopThread (stopTimeoutMilliseconds);
    driver.getSession().close();
}

void MainComponent::setUpDeviceList (std::unique_ptr<juce::ComboBox>& combo, std::unique_ptr<juce::Label>& label,
                                     const juce::String& name, juce::Array<MidiPortInfo> available,
                                     juce::Array<MidiPortInfo>& devices, juce::StringArray& names)
{
    combo = std::make_unique<juce::ComboBox> (name);
    addAndMakeVisible (*combo);

    label = std::make_unique<juce::Label> (juce::String(), name + ":");
    label->attachToComponent (combo.get(), true);

    // An empty list says so, and what to do, in the box and in its drop-down.
    combo->setTextWhenNothingSelected (noPortsText);
    combo->setTextWhenNoChoicesAvailable (noPortsText);

    fillDeviceList (*combo, std::move (available), devices, names);
    combo->addListener (this);
    combo->setColour (juce::ComboBox::buttonColourId, juce::Colours::grey);
}

void MainComponent::fillDeviceList (juce::ComboBox& combo, juce::Array<MidiPortInfo> available,
                                    juce::Array<MidiPortInfo>& devices, juce::StringArray& names)
{
    devices = std::move (available);
    for (const auto& device : devices)
    {
        names.add (device.name);
        combo.addItem (device.name, names.size());
    }
    combo.setSelectedId (1, juce::sendNotification);
}

std::unique_ptr<juce::TextButton> MainComponent::createButton (const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (text, juce::String());
    addAndMakeVisible (*button);
    button->addListener (this);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::grey);
    return button;
}

bool MainComponent::bothDeviceListsHavePorts() const
{
    return ! inputDeviceNames.isEmpty() && ! outputDeviceNames.isEmpty();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::lightgrey);
}

void MainComponent::resized()
{
    // Fixed places, whatever the panel's size.
    inputDeviceCombo->setBounds (120, 15, 356, 24);
    outputDeviceCombo->setBounds (120, 45, 356, 24);
    executeButton->setBounds (365, 170, 50, 24);
    exitButton->setBounds (425, 170, 50, 24);
    rescanButton->setBounds (356, 75, 120, 24);
    progressBar->setBounds (30, 130, 450, 24);
    counterLabel->setBounds (380, 103, 100, 24);
    adviceLabel->setBounds (10, 160, 345, 48);
}

void MainComponent::comboBoxChanged (juce::ComboBox*)
{
    // The selections are read only when "Execute" is pressed.
    repaint();
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == exitButton.get())
        juce::JUCEApplicationBase::quit();
    else if (button == rescanButton.get())
        rescanDevices();
    else if (button == executeButton.get())
        executeUpdate();
}

void MainComponent::rescanDevices()
{
    updateMIDIDeviceList();
    executeButton->setEnabled (bothDeviceListsHavePorts());
}

void MainComponent::updateMIDIDeviceList()
{
    inputDeviceNames.clear();
    outputDeviceNames.clear();
    inputDeviceCombo->clear (juce::sendNotification);
    outputDeviceCombo->clear (juce::sendNotification);

    fillDeviceList (*inputDeviceCombo, midiPorts.getInputPorts(), inputDevices, inputDeviceNames);
    fillDeviceList (*outputDeviceCombo, midiPorts.getOutputPorts(), outputDevices, outputDeviceNames);
}

void MainComponent::executeUpdate()
{
    // The ports are opened by the identifiers captured when the lists were read.
    // Failed images or a port that fails leave the panel idle; an input
    // opened all the same stays open until the next attempt.
    if (driver.open (chosenUnit(), midiPorts, identifierOf (*inputDeviceCombo, inputDevices),
                     identifierOf (*outputDeviceCombo, outputDevices)))
        return;

    disableControls();
    startThread();
}

// The history names the unit by its output port, as mivo-updater-cli does.
UnitConnection MainComponent::chosenUnit() const
{
    const auto chosenName = [] (const juce::ComboBox& combo, const juce::StringArray& names) {
        return names[combo.getSelectedItemIndex()];
    };
    const auto output = chosenName (*outputDeviceCombo, outputDeviceNames);
    return { unitLabel (output), chosenName (*inputDeviceCombo, inputDeviceNames), output, {} };
}

void MainComponent::disableControls()
{
    juce::Component* const controls[] { executeButton.get(), exitButton.get(), rescanButton.get(),
                                        inputDeviceCombo.get(), outputDeviceCombo.get() };
    for (auto* control : controls)
        control->setEnabled (false);
}

void MainComponent::run()
{
    driver.run();
}

void MainComponent::showBox (const UpdateBox& box)
{
    if (box.isFailure)
        boxes.showWarning (box.title, box.text, okButtonText);
    else
        boxes.showInfo (box.title, box.text, okButtonText);
}

void MainComponent::showProgress (int writtenBytes, int total)
{
    // The lock gives up when the thread is asked to stop; the panel may be going away.
    const juce::MessageManagerLock mml (this);
    if (mml.lockWasGained())
    {
        progress = writtenBytes / (double) total;
        counterLabel->setText (juce::String::formatted ("%d/%d", writtenBytes, total), juce::sendNotification);
    }
}

// The box keeps the system's own text, and the advice stays on the panel
// once it is dismissed.
void MainComponent::showEnding (const UpdateEnding& ending)
{
    const juce::MessageManagerLock mml (this);
    if (! mml.lockWasGained())
        return;
    exitButton->setEnabled (true);
    if (ending.advice.isNotEmpty())
        adviceLabel->setText (ending.advice, juce::dontSendNotification);
}

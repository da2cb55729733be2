/*
 * Builds what panel tests stand on: scratch directories with images in chosen states, a message
 * loop run by hand, and look-ups of the panel's controls. A triggered click is handled only while
 * the loop runs, so click and pumpQueuedMessages both end in pumpUntil, which belongs on the
 * message thread. The look-ups share findChild, which records a failure and throws when nothing
 * matches, so a caller that goes on has a real control.
 */
#include "PanelSupport.h"

#include "platform/testing/ProcessControl.h"

// The path is settled before the directory exists: resources gets it in the initialiser list, and
// the images are put there in the body.
ImageDirectory::ImageDirectory (ImageState main, ImageState mainInfo, ImageState preset)
    : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-ui-images"), {}, false)),
      resources (directory)
{
    directory.createDirectory();
    place ("Main.BIN", main);
    place ("MAIN_INFO.BIN", mainInfo);
    place ("Preset.BIN", preset);
}

ImageDirectory::~ImageDirectory()
{
    // The watches end while their FIFOs still exist. The deletion after that removes a link to
    // /dev/zero as a link and does not follow it.
    fifoWatches.clear();
    directory.deleteRecursively();
}

bool ImageDirectory::fifoWasOpened() const
{
    return std::any_of (fifoWatches.begin(), fifoWatches.end(),
                        [] (const auto& watch) { return watch->readerWasSeen(); });
}

void ImageDirectory::place (const juce::String& fileName, ImageState state)
{
    const auto file = directory.getChildFile (fileName);
    const auto path = file.getFullPathName().toStdString();
    switch (state)
    {
        case ImageState::missing:
            return;
        case ImageState::fifo:
            platform::testing::makeFifo (path);
            fifoWatches.push_back (std::make_unique<FifoReaderWatch> (path));
            return;
        case ImageState::directory:
            file.createDirectory();
            return;
        case ImageState::device:
            juce::File::createSymbolicLink (file, "/dev/zero", false);
            return;
        case ImageState::good:
        case ImageState::corrupt:
            break;
    }

    juce::MemoryBlock bytes;
    juce::File (MIVO_SOURCE_RESOURCE_DIR).getChildFile (fileName).loadFileAsData (bytes);
    // Flips the lowest bit of the middle byte and leaves the size alone: in the 4096-byte
    // MAIN_INFO.BIN that is byte 2048.
    if (state == ImageState::corrupt)
        bytes[bytes.getSize() / 2] ^= 0x01;
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool pumpUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, and one met during the last slice still counts.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

void pumpQueuedMessages()
{
    // Messages are handled in order: once this one has run, so has everything before it.
    auto handled = std::make_shared<bool> (false);
    // The flag is shared with the callback, which may still be queued when pumpUntil gives up and
    // this function has returned.
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    pumpUntil ([handled] { return *handled; });
}

void click (juce::Button& button)
{
    // This only posts the click; the message that pumpQueuedMessages queues next runs behind it.
    button.triggerClick();
    pumpQueuedMessages();
}

namespace
{
template <typename ComponentType>
ComponentType& findChild (juce::Component& panel, const std::function<bool (ComponentType&)>& matches,
                          const juce::String& description)
{
    // Only direct children are searched, and the first match wins, so the label inside a ComboBox
    // is not taken for one of the panel's.
    for (auto* child : panel.getChildren())
        if (auto* candidate = dynamic_cast<ComponentType*> (child))
            if (matches (*candidate))
                return *candidate;

    ADD_FAILURE() << "the panel has no " << description;
    throw std::runtime_error ("missing child component");
}
} // namespace

juce::TextButton& findButton (juce::Component& panel, const juce::String& text)
{
    return findChild<juce::TextButton> (
        panel, [&] (juce::TextButton& button) { return button.getButtonText() == text; }, "button " + text);
}

juce::ComboBox& findCombo (juce::Component& panel, const juce::String& name)
{
    return findChild<juce::ComboBox> (
        panel, [&] (juce::ComboBox& combo) { return combo.getName() == name; }, "list " + name);
}

juce::Label& findAttachedLabel (juce::Component& panel, const juce::Component& owner)
{
    return findChild<juce::Label> (
        panel, [&] (juce::Label& label) { return label.getAttachedComponent() == &owner; },
        "label for " + owner.getName());
}

juce::Label& findCounterLabel (juce::Component& panel)
{
    // Recognised by what it lacks, an owner and a name; another such label ahead of it among the
    // children would be returned instead.
    return findChild<juce::Label> (
        panel, [] (juce::Label& label) { return label.getAttachedComponent() == nullptr && label.getName().isEmpty(); },
        "counter label");
}

juce::Label& findAdviceLabel (juce::Component& panel)
{
    return findChild<juce::Label> (
        panel, [] (juce::Label& label) { return label.getName() == "Advice"; }, "advice line");
}

juce::ProgressBar& findProgressBar (juce::Component& panel)
{
    return findChild<juce::ProgressBar> (panel, [] (juce::ProgressBar&) { return true; }, "progress bar");
}

void expectListed (const juce::ComboBox& combo, const Strings& identifiers)
{
    // Order counts: { "A", "B" } must show as "Port A", "Port B" with index 0 and ID 1 selected,
    // while an empty list has index -1 and ID 0.
    Strings shown, expected;
    for (int i = 0; i < combo.getNumItems(); ++i)
        shown.push_back (combo.getItemText (i));
    for (const auto& identifier : identifiers)
        expected.push_back (FakeMidiPorts::nameOf (identifier));

    EXPECT_EQ (shown, expected) << combo.getName();
    EXPECT_EQ (combo.getSelectedItemIndex(), identifiers.empty() ? -1 : 0) << combo.getName();
    EXPECT_EQ (combo.getSelectedId(), identifiers.empty() ? 0 : 1) << combo.getName();
}

void PanelTest::buildPanel (const ImageDirectory& images, UpdateLimits limits)
{
    // On a second call the new panel is built before the old one is destroyed, so for a moment
    // both exist on the same ports and boxes.
    panel = std::make_unique<MainComponent> (ports, images.bundle(), boxes, limits);
}

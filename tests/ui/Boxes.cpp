/*
 * Captures message boxes as ShownBox values that tests can compare, in two ways.
 * RecordingBoxPresenter stands in for the presenter and stores the texts it is given, while
 * AlertWindowDismisser polls for a real AlertWindow, reads its contents and closes it. Both also
 * note whether the main window was visible at that moment.
 */
#include "Boxes.h"

namespace
{
// Must equal the main window's name exactly, or mainWindowIsShowing cannot find it.
const juce::String mainWindowTitle ("Mivo K7r System v1.10 Updater");

juce::String iconName (juce::MessageBoxIconType icon)
{
    switch (icon)
    {
        case juce::MessageBoxIconType::WarningIcon:  return "warning";
        case juce::MessageBoxIconType::InfoIcon:     return "info";
        case juce::MessageBoxIconType::QuestionIcon: return "question";
        case juce::MessageBoxIconType::NoIcon:       return "none";
    }
    return "unknown";
}

// Looks at direct children only and keeps their order, which makes the order part of a comparison.
Strings buttonTexts (const juce::Component& box)
{
    Strings texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.push_back (button->getButtonText());
    return texts;
}

// Cuts the title off the description: "ERROR. Time out error(1)" with the name "ERROR" leaves
// "Time out error(1)". If the prefix is not found, the message comes out empty.
ShownBox describe (const juce::AlertWindow& box)
{
    // An AlertWindow tells accessibility clients "<title>. <message>".
    const auto message = box.getDescription().fromFirstOccurrenceOf (box.getName() + ". ", false, false);
    return { iconName (box.getAlertType()), box.getName(), message, buttonTexts (box), mainWindowIsShowing() };
}
} // namespace

// The window state counts too, so an expected box must also say whether the main window was
// showing.
bool ShownBox::operator== (const ShownBox& other) const
{
    return icon == other.icon && title == other.title && message == other.message && buttons == other.buttons
           && mainWindowShowing == other.mainWindowShowing;
}

// GoogleTest finds this by its name and argument type, and uses it to print boxes when a
// comparison fails.
void PrintTo (const ShownBox& box, std::ostream* stream)
{
    *stream << "{" << box.icon << " box \"" << box.title << "\" \"" << box.message << "\" ["
            << juce::StringArray (box.buttons.data(), (int) box.buttons.size()).joinIntoString (", ") << "]" << (box.mainWindowShowing ? " over the window" : "") << "}";
}

ShownBox errorBox (const juce::String& message, bool overMainWindow)
{
    return { "warning", "ERROR", message, { "OK" }, overMainWindow };
}

bool mainWindowIsShowing()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        // A window that exists but is hidden or minimised does not count.
        const auto* window = juce::TopLevelWindow::getTopLevelWindow (i);
        if (window->getName() == mainWindowTitle && window->isShowing())
            return true;
    }
    return false;
}

void RecordingBoxPresenter::showWarning (const juce::String& title, const juce::String& message,
                                         const juce::String& buttonText)
{
    record ("warning", title, message, buttonText);
}

void RecordingBoxPresenter::showInfo (const juce::String& title, const juce::String& message,
                                      const juce::String& buttonText)
{
    record ("info", title, message, buttonText);
}

void RecordingBoxPresenter::record (const juce::String& icon, const juce::String& title, const juce::String& message,
                                    const juce::String& buttonText)
{
    // Windows may only be examined on the message thread, so the thread is checked first; a call
    // from any other thread records false. This is done before locking, which keeps the lock
    // short.
    const auto showing = juce::MessageManager::existsAndIsCurrentThread() && mainWindowIsShowing();
    const std::lock_guard<std::mutex> guard (mutex);
    boxes.push_back ({ icon, title, message, { buttonText }, showing });
}

std::vector<ShownBox> RecordingBoxPresenter::getBoxes() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return boxes;
}

std::vector<ShownBox> RecordingBoxPresenter::takeBoxes()
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Leaves the list empty, so the next call returns only boxes recorded since this one.
    return std::exchange (boxes, {});
}

AlertWindowDismisser::AlertWindowDismisser()
{
    startTimer (5);
}

AlertWindowDismisser::~AlertWindowDismisser()
{
    // No callback may run once boxes is being destroyed.
    stopTimer();
}

void AlertWindowDismisser::timerCallback()
{
    // With no modal component, or one of another kind, the cast gives null and this tick does
    // nothing.
    if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
    {
        // Described before the modal state ends, because the box may be deleted after that.
        boxes.push_back (describe (*box));
        box->exitModalState (0);
    }
}

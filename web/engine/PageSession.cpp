// The web page's door to the engine: the functions its script calls (see
// web/page/updater.js), and the listener that shows the update in the page.
// One update at a time runs here, on the page's only thread; its waits hand
// the thread back to the browser (BrowserWaitClock).

#include "BrowserWaitClock.h"
#include "SysExMessages.h"
#include "UpdateSession.h"
#include "WebMidiPorts.h"
#include "platform/Browser.h"

namespace
{
// A box, as the window shows it: title, text, one "OK". Returns when the
// user has dismissed it.
void showBox (const juce::String& title, const juce::String& text)
{
    platform::browser::askAndWait ("showBox", (title + "\n" + text).toStdString());
}

class PageListener final : public UpdateListener
{
public:
    void showError (Outcome failure) override
    {
        // A code packet unanswered, or answered with a refusal or out of
        // step: what a link that loses part of a long message brings. The
        // page decides whether its link may be such a one.
        const bool onCodePacket = failure == Outcome::packetTimedOut
                                  || (failure == Outcome::transferError && lastKind == CommandKind::codePacket);
        if (onCodePacket)
            platform::browser::ask ("codePacketFailed", "");
        showBox ("ERROR", outcomeText (failure));
    }
    void exchangeCompleted (const ExchangeRecord& record) override
    {
        lastKind = readCommand (record.payload, record.length).kind;
    }
    // Before each update.
    void forgetExchanges() { lastKind = CommandKind::unknown; }
    void showCompleted (Outcome completion) override { showBox ({}, outcomeText (completion)); }
    void progressChanged (int writtenBytes, int totalBytes) override
    {
        platform::browser::ask ("progress", std::to_string (writtenBytes) + "/" + std::to_string (totalBytes));
    }
    void updateEnded() override {}

private:
    CommandKind lastKind = CommandKind::unknown;
};

// A slot for each of the product's images, in load order.
std::vector<DeliveredImage> emptyDelivery()
{
    return std::vector<DeliveredImage> (DeviceModels::getProduct().images.size());
}

struct Page
{
    WebMidiPorts ports;
    std::vector<DeliveredImage> delivered = emptyDelivery();
    std::unique_ptr<FirmwareImageSet> images;
    BrowserWaitClock clock;
    PageListener listener;
    // Set when Web MIDI reports an opened port gone: the update stops at once
    // and is reported as the unit disconnected.
    bool portGone = false;
    std::unique_ptr<UpdateSession> session;
};

Page& page()
{
    static Page thePage;
    return thePage;
}

// Answers handed to the script stay valid until the next one.
const char* answer (const juce::String& text)
{
    static std::string kept;
    kept = text.toStdString();
    return kept.c_str();
}

// Steps of "Execute" before the update: the images, then the ports in the
// session's order. Nothing when the update may start; otherwise how "Execute"
// ended, its box shown.
std::optional<const char*> prepareUpdate (const char* inputIdentifier, const char* outputIdentifier)
{
    auto& p = page();
    if (p.images == nullptr || ! p.images->allLoaded())
    {
        showBox ("ERROR", outcomeText (Outcome::imagesNotLoaded));
        return "idle";
    }

    p.portGone = false;
    if (p.session == nullptr)
    {
        p.session = std::make_unique<UpdateSession> (p.listener, [] { return page().portGone; }, UpdateLimits {}, &p.clock);
        p.session->setImages (*p.images);
        p.session->holdSleepOffDuringUpdates ("mivo-updater web page");
    }
    if (const auto failure = p.session->open (p.ports, inputIdentifier, outputIdentifier))
    {
        showBox ("ERROR", outcomeText (*failure));
        return "portFailed";
    }
    return std::nullopt;
}
} // namespace

extern "C"
{
// The image files to fetch, in load order, one name a line.
const char* mivo_image_files()
{
    juce::StringArray names;
    for (const auto& image : DeviceModels::getProduct().images)
        names.add (juce::String (image.resourceName) + ".BIN");
    return answer (names.joinIntoString ("\n"));
}

// One fetched image: its bytes, or why there are none (MyMacUtility::Result).
void mivo_take_image (int index, int readResult, const juce::uint8* bytes, int size)
{
    auto& delivered = page().delivered;
    if (index < 0 || (size_t) index >= delivered.size())
        return;
    auto& image = delivered[(size_t) index];
    image.readResult = readResult;
    image.bytes = size > 0 ? juce::MemoryBlock (bytes, (size_t) size) : juce::MemoryBlock();
}

// Checks the images taken as the programs check their files. The first line
// is the bytes an update writes; each further line the text of a failed
// image, in load order.
const char* mivo_check_images()
{
    auto& p = page();
    p.images = std::make_unique<FirmwareImageSet> (std::exchange (p.delivered, emptyDelivery()));
    juce::StringArray lines (juce::String (p.images->getTotalBytes()));
    lines.addArray (describeImageFailures (*p.images));
    return answer (lines.joinIntoString ("\n"));
}

// "Execute": runs the update through the chosen ports, and says how it ended
// for the page's state: "idle" (nothing was started), "portFailed" (a port
// would not open) or "finished" (the update ran; its ending was shown).
const char* mivo_execute (const char* inputIdentifier, const char* outputIdentifier)
{
    if (const auto notStarted = prepareUpdate (inputIdentifier, outputIdentifier))
        return *notStarted;

    auto& p = page();
    p.listener.forgetExchanges();
    platform::browser::ask ("updateStarted", "");
    if (p.session->run() == Outcome::cancelled && p.portGone)
        showBox ("ERROR", outcomeText (Outcome::deviceDisconnected));
    // Once the box is dismissed, as the window does.
    if (p.session->leftFirmwareIncomplete())
        platform::browser::ask ("showAdvice", incompleteFirmwareAdvice().toStdString());
    return "finished";
}

// "Exit": closes the ports.
void mivo_close_ports()
{
    if (page().session != nullptr)
        page().session->close();
}

// A message that reached an opened input.
void mivo_midi_received (int handle, const juce::uint8* bytes, int size)
{
    if (size > 0)
        WebMidiPorts::deliver (handle, bytes, (size_t) size);
}

// Web MIDI reports an opened port disconnected.
void mivo_port_gone()
{
    page().portGone = true;
    page().clock.wake();
}
}

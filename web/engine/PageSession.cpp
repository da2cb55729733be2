// The web page's door to the engine: the functions its script calls (see
// web/page/updater.js), and the front end that shows in the page what the
// update's driver reports.
// One update at a time runs here, on the page's only thread; its waits hand
// the thread back to the browser (BrowserWaitClock).

#include "BrowserWaitClock.h"
#include "UpdateDriver.h"
#include "WebMidiPorts.h"
#include "platform/Browser.h"

namespace
{
// The page as a front end: its boxes wait for the user, as the window's do;
// the image failures are kept for the page's script, which shows them once
// the page is ready.
class PageFrontEnd final : public UpdateFrontEnd
{
public:
    void showBox (const UpdateBox& box) override
    {
        platform::browser::askAndWait ("showBox", (box.title + "\n" + box.text).toStdString());
    }
    void showImageFailure (const UpdateBox& box) override { imageFailures.add (box.text); }
    void showProgress (int writtenBytes, int totalBytes) override
    {
        platform::browser::ask ("progress", std::to_string (writtenBytes) + "/" + std::to_string (totalBytes));
    }
    void showEnding (const UpdateEnding& ending) override;

    juce::StringArray imageFailures; // those of the latest check
};

// A slot for each of the product's images, in load order.
std::vector<DeliveredImage> emptyDelivery()
{
    return std::vector<DeliveredImage> (DeviceModels::getProduct().images.size());
}

struct Page
{
    Page() { driver.getSession().holdSleepOffDuringUpdates ("mivo-updater web page"); }

    WebMidiPorts ports;
    std::vector<DeliveredImage> delivered = emptyDelivery();
    std::unique_ptr<const FirmwareImageSet> images;
    BrowserWaitClock clock;
    PageFrontEnd frontEnd;
    // Nothing stops an update in the page: a unit gone ends it through its ports.
    UpdateDriver driver { frontEnd, [] { return false; }, { nullptr, nullptr, false, {}, &clock } };
};

Page& page()
{
    static Page thePage;
    return thePage;
}

// After the box: whether the page should advise the desktop program (the page decides whether its link may lose
// part of a long message), then the advice, once the box is dismissed, as
// the window does.
void PageFrontEnd::showEnding (const UpdateEnding& ending)
{
    if (ending.failedOnCodePacket)
        platform::browser::ask ("codePacketFailed", "");
    if (ending.advice.isNotEmpty())
        platform::browser::ask ("showAdvice", ending.advice.toStdString());
}

// Answers handed to the script stay valid until the next one.
const char* answer (const juce::String& text)
{
    static std::string kept;
    kept = text.toStdString();
    return kept.c_str();
}

// What a fetch of an image found, as the image loader's result: a success
// (2xx) has the bytes, 404 says the file is not there, and any other status,
// or none (0: the fetch itself failed), that it could not be read.
int readResultOfFetch (int httpStatus)
{
    if (httpStatus >= 200 && httpStatus < 300)
        return MyMacUtility::loaded;
    return httpStatus == 404 ? MyMacUtility::missing : MyMacUtility::readFailed;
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

// One fetched image: the HTTP status of its fetch (0: the fetch failed) and its bytes.
void mivo_take_image (int index, int httpStatus, const juce::uint8* bytes, int size)
{
    auto& delivered = page().delivered;
    if (index < 0 || (size_t) index >= delivered.size())
        return;
    auto& image = delivered[(size_t) index];
    image.readResult = readResultOfFetch (httpStatus);
    image.bytes = size > 0 ? juce::MemoryBlock (bytes, (size_t) size) : juce::MemoryBlock();
}

// Checks the images taken as the programs check their files. The first line
// is the bytes an update writes, the second the title of a failure's box;
// each further line the text of a failed image, in load order.
const char* mivo_check_images()
{
    auto& p = page();
    p.frontEnd.imageFailures.clear();
    p.images = UpdateDriver::loadImages (std::exchange (p.delivered, emptyDelivery()), p.frontEnd);
    p.driver.setImages (*p.images);
    juce::StringArray lines { juce::String (p.images->getTotalBytes()), errorBoxTitle() };
    lines.addArray (p.frontEnd.imageFailures);
    return answer (lines.joinIntoString ("\n"));
}

// "Execute": runs the update through the chosen ports, and says how it ended
// for the page's state: "idle" (nothing was started), "portFailed" (a port
// would not open) or "finished" (the update ran; its ending was shown).
const char* mivo_execute (const char* inputIdentifier, const char* outputIdentifier)
{
    auto& p = page();
    // The page names no unit: it keeps no record.
    if (const auto failure = p.driver.open ({}, p.ports, inputIdentifier, outputIdentifier))
        return *failure == Outcome::imagesNotLoaded ? "idle" : "portFailed";

    platform::browser::ask ("updateStarted", "");
    p.driver.run();
    return "finished";
}

// "Exit": closes the ports.
void mivo_close_ports()
{
    page().driver.getSession().close();
}

// A message that reached an opened input.
void mivo_midi_received (int handle, const juce::uint8* bytes, int size)
{
    if (size > 0)
        WebMidiPorts::deliver (handle, bytes, (size_t) size);
}

// Web MIDI reports the opened port `handle` disconnected, or it refused a send.
void mivo_port_gone (int handle)
{
    WebMidiPorts::portGone (handle);
}
}

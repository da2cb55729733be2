#include "DeviceLink.h"
#include "SimulatorConfigs.h"
#include "UpdaterMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

using namespace UpdaterMessages;
using namespace std::chrono_literals;

namespace
{
// What the link did, in order: "answer N" when note N reached the device,
// "out N" when the reply to it was carried out, "end" when it reported its end.
class EventLog
{
public:
    void note (const std::string& event)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            log.push_back (event);
        }
        changed.notify_all();
    }

    // Generous: only a broken link waits this long.
    bool waitFor (const std::string& event)
    {
        std::unique_lock<std::mutex> guard (mutex);
        return changed.wait_for (guard, 5s, [&] { return std::find (log.begin(), log.end(), event) != log.end(); });
    }

    std::vector<std::string> events() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return log;
    }

    std::vector<std::string> eventsStartingWith (const std::string& prefix) const
    {
        std::vector<std::string> matching;
        for (auto& event : events())
            if (event.rfind (prefix, 0) == 0)
                matching.push_back (event);
        return matching;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
};

juce::MidiMessage noteMessage (int number)
{
    return juce::MidiMessage::noteOn (1, number, (juce::uint8) 100);
}

// A device that answers each note with the same note, and ends with `lastNote`.
struct EchoLink
{
    explicit EchoLink (const DeviceSimulatorConfig& config, int lastNote = -1)
        : link (
              config, model,
              [this, lastNote] (const juce::MidiMessage& message) {
                  log.note ("answer " + std::to_string (message.getNoteNumber()));
                  return DeviceLink::Answer { { message }, message.getNoteNumber() == lastNote };
              },
              [this] (const juce::MidiMessage& reply) { log.note ("out " + std::to_string (reply.getNoteNumber())); },
              [this] { log.note ("end"); })
    {
    }

    EventLog log;
    DeviceLink link;
};

// At once on the sender's thread, behind a reply delay, and behind a cable:
// the link's two ways of delivering must keep the same order and end.
const struct
{
    const char* name;
    DeviceSimulatorConfig config;
} paths[] = {
    { "nothing to wait for", {} },
    { "a reply delay", withReplyDelay (15) },
    { "a cable", withCable (31250) },
};

// The program ends on its last answer (--exit-after-finish) or when the
// updater closes its end (stdin). Either way everything answered must have
// gone out before the end, or the updater sees its device vanish unanswered;
// what the updater had sent before closing is still on the cable and is
// answered; nothing after the end is taken in.
TEST (DeviceLinkTest, EndsOnlyOnceEveryAnswerHasGoneOutAndTakesNothingAfterTheEnd)
{
    const struct
    {
        const char* name;
        int lastNote;
        bool updaterCloses;
    } endings[] = {
        { "note 2 is answered last", 2, false },
        { "the updater closes after note 2", -1, true },
    };

    for (const auto& ending : endings)
        for (const auto& path : paths)
        {
            SCOPED_TRACE (std::string (ending.name) + ", " + path.name);
            EchoLink echo (path.config, ending.lastNote);

            echo.link.send (noteMessage (1));
            echo.link.send (noteMessage (2));
            if (ending.updaterCloses)
                echo.link.noMoreMessages();
            echo.link.send (noteMessage (3));

            ASSERT_TRUE (echo.log.waitFor ("end"));
            EXPECT_EQ (echo.log.eventsStartingWith ("answer"), (std::vector<std::string> { "answer 1", "answer 2" }));
            EXPECT_EQ (echo.log.eventsStartingWith ("out"), (std::vector<std::string> { "out 1", "out 2" }));
            EXPECT_EQ (echo.log.events().back(), "end");
        }
}

// Once unplugged, a message still on its way never reaches the device: with
// nothing left in flight, closing the link ends it at once, unanswered.
TEST (DeviceLinkTest, AnUnpluggedDeviceNeverGetsWhatWasOnItsWay)
{
    EchoLink echo (withReplyDelay (200));

    echo.link.send (noteMessage (1));
    echo.link.unplug();
    echo.link.send (noteMessage (2));
    echo.link.noMoreMessages();

    EXPECT_EQ (echo.log.events(), std::vector<std::string> { "end" });
}

// The device holds a reply back until the next message has arrived, then
// sends it before that message's own reply. Behind a delay and a cable the
// next message arrives while nothing has gone out yet: both replies must still
// go out, in the device's order.
TEST (DeviceLinkTest, AReplyHeldBackUntilTheNextMessageGoesOutBeforeThatMessagesReply)
{
    auto config = withCable (31250);
    config.replyDelayMs = 10;
    config.lateFor = CommandMatch::commandsOf (CommandKind::enterUpdateMode);
    DeviceSimulator device (config);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> statuses;
    DeviceLink link (
        device.getConfig(), device.getModelByte(),
        [&] (const juce::MidiMessage& message) { return DeviceLink::Answer { device.handleMessage (message) }; },
        [&] (const juce::MidiMessage& reply) {
            {
                const std::lock_guard<std::mutex> guard (mutex);
                statuses.push_back (statusOf (reply));
            }
            arrived.notify_all();
        });

    link.send (enterUpdateMode());
    link.send (finish (0x00)); // the wrong model byte: refused with its own status

    std::unique_lock<std::mutex> guard (mutex);
    ASSERT_TRUE (arrived.wait_for (guard, 5s, [&] { return statuses.size() >= 2; }));
    EXPECT_EQ (statuses, (std::vector<int> { SimulatorStatus::accepted, SimulatorStatus::wrongModelByte }));
}
} // namespace

// The room in a card's raw MIDI output as the kernel reports it, and the
// pacers of what goes through the sequencer beside another program.

#include "platform/AlsaSharedOutput.h"
#include "platform/AlsaPortHolder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform::alsa
{
namespace
{
// Asks the kernel again this often while the room is short: a DIN cable
// carries 3 bytes a millisecond, and the buffer holds thousands.
constexpr auto roomPoll = std::chrono::milliseconds (1);

class RatePacer : public OutputPacer
{
public:
    explicit RatePacer (double rate) : bytesPerSecond (rate) {}

    Clock::duration waitBefore (std::size_t, Clock::time_point now) override
    {
        return started && now < nextFree ? nextFree - now : Clock::duration::zero();
    }

    void sent (std::size_t bytes, Clock::time_point now) override
    {
        const auto from = started ? std::max (now, nextFree) : now;
        started = true;
        nextFree = from + std::chrono::duration_cast<Clock::duration> (
                              std::chrono::duration<double> ((double) bytes / bytesPerSecond));
    }

private:
    const double bytesPerSecond;
    bool started = false;
    Clock::time_point nextFree {};
};

class RoomPacer : public OutputPacer
{
public:
    RoomPacer (RoomReader reader, std::function<void (const std::string&)> noteTo)
        : readRoom (std::move (reader)), note (std::move (noteTo))
    {
    }

    Clock::duration waitBefore (std::size_t bytes, Clock::time_point now) override
    {
        if (fallback == nullptr)
        {
            if (bytes <= credit)
                return Clock::duration::zero();
            if (const auto room = readRoom())
            {
                // Some room is left to whoever else writes to the port now
                // and then (the holder's own messages).
                const auto reserve = std::min<std::size_t> (room->bufferSize / 8, 512);
                credit = room->avail > reserve ? room->avail - reserve : 0;
                return credit >= std::min (bytes, room->bufferSize - reserve) ? Clock::duration::zero() : roomPoll;
            }
            fallback = makeRatePacer (cableBytesPerSecond);
            if (note)
                note ("the kernel's report of the card's output buffer (/proc/asound) cannot be read: "
                      "sending at a DIN cable's pace, 3,125 bytes/s");
        }
        return fallback->waitBefore (bytes, now);
    }

    void sent (std::size_t bytes, Clock::time_point now) override
    {
        credit = bytes < credit ? credit - bytes : 0;
        if (fallback != nullptr)
            fallback->sent (bytes, now);
    }

private:
    const RoomReader readRoom;
    const std::function<void (const std::string&)> note;
    std::unique_ptr<OutputPacer> fallback; // once the report could not be read
    // The room the kernel last reported, less what went since: events that
    // fit in it go without reading the report again (each read takes a
    // while, and the room only grows as the link drains it).
    std::size_t credit = 0;
};
} // namespace

std::optional<RawOutputRoom> readRawOutputRoom (const std::string& rawMidiFile, int subdevice)
{
    for (const auto& opened : readOpenSubstreams (rawMidiFile))
        if (opened.direction == Direction::output && opened.subdevice == subdevice && opened.bufferSize > 0
            && opened.avail <= opened.bufferSize)
            return RawOutputRoom { opened.ownerPid, opened.bufferSize, opened.avail };
    return std::nullopt;
}

std::string readKernelFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
}

std::unique_ptr<OutputPacer> makeRoomPacer (RoomReader readRoom, std::function<void (const std::string&)> note)
{
    return std::make_unique<RoomPacer> (std::move (readRoom), std::move (note));
}

std::unique_ptr<OutputPacer> makeRatePacer (double bytesPerSecond)
{
    return std::make_unique<RatePacer> (bytesPerSecond);
}
} // namespace platform::alsa

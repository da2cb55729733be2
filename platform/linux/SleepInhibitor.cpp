// Linux: logind's inhibitor lock, asked for over the system D-Bus with sd-bus.

#include "platform/SleepInhibitor.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
namespace
{
// A logind that does not answer holds up the start of an update this long at most.
constexpr std::uint64_t logindAnswerLimitUs = 3'000'000;

// Sleep stays held off while logind's descriptor is open; the system closes
// it if the program dies.
class LogindInhibitor : public SleepInhibitor::Hold
{
public:
    explicit LogindInhibitor (int descriptor) : fd (descriptor) {}
    ~LogindInhibitor() override { ::close (fd); }

private:
    const int fd;
};

// One call's bus, reply and error, released together.
struct BusCall
{
    ~BusCall()
    {
        sd_bus_error_free (&error);
        sd_bus_message_unref (reply);
        sd_bus_flush_close_unref (bus);
    }

    std::string describeFailure (int result) const
    {
        return sd_bus_error_is_set (&error) ? std::string (error.message != nullptr ? error.message : error.name)
                                            : std::string (std::strerror (-result));
    }

    sd_bus* bus = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
};
} // namespace

SleepInhibitor::SleepInhibitor (const std::string& who, const std::string& why)
{
    BusCall call;
    if (const int opened = sd_bus_open_system (&call.bus); opened < 0)
    {
        problem = "no system D-Bus to ask logind on (" + call.describeFailure (opened) + ")";
        return;
    }
    sd_bus_set_method_call_timeout (call.bus, logindAnswerLimitUs);

    const int asked = sd_bus_call_method (call.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "Inhibit", &call.error, &call.reply,
                                          "ssss", "sleep:idle", who.c_str(), why.c_str(), "block");
    if (asked < 0)
    {
        problem = "logind did not hold sleep off (" + call.describeFailure (asked) + ")";
        return;
    }

    // The reply owns the descriptor it carries: ours is a copy.
    int descriptor = -1;
    const int answerRead = sd_bus_message_read (call.reply, "h", &descriptor);
    const int kept = answerRead < 0 ? -1 : ::fcntl (descriptor, F_DUPFD_CLOEXEC, 3);
    if (kept < 0)
    {
        const int error = answerRead < 0 ? -answerRead : errno;
        problem = "logind's answer held no inhibitor (" + std::string (std::strerror (error)) + ")";
        return;
    }
    hold = std::make_unique<LogindInhibitor> (kept);
}
} // namespace platform

// The web page: a browser lets a page hold off only the screen's sleep (the
// Screen Wake Lock), while the page is visible. With the screen on, the
// computer does not fall asleep for want of a user either.

#include "platform/SleepInhibitor.h"

#include "platform/Browser.h"

namespace platform
{
namespace
{
class ScreenWakeLock : public SleepInhibitor::Hold
{
public:
    ~ScreenWakeLock() override { browser::ask ("keepAwake", "off"); }
};
} // namespace

SleepInhibitor::SleepInhibitor (const std::string&, const std::string&)
{
    // The page answers why it cannot ask for the lock, or nothing.
    problem = browser::ask ("keepAwake", "on");
    if (problem.empty())
        hold = std::make_unique<ScreenWakeLock>();
}
} // namespace platform

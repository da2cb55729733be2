// macOS, untested (no macOS SDK on the machines this project is built on):
// an IOPMAssertion that keeps the system from sleeping while the user is idle.

#include "platform/SleepInhibitor.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

namespace platform
{
namespace
{
class PowerAssertion : public SleepInhibitor::Hold
{
public:
    explicit PowerAssertion (IOPMAssertionID assertion) : id (assertion) {}
    ~PowerAssertion() override { IOPMAssertionRelease (id); }

private:
    const IOPMAssertionID id;
};
} // namespace

SleepInhibitor::SleepInhibitor (const std::string&, const std::string& why)
{
    const CFStringRef reason = CFStringCreateWithCString (kCFAllocatorDefault, why.c_str(), kCFStringEncodingUTF8);
    IOPMAssertionID id = kIOPMNullAssertionID;
    const IOReturn result = IOPMAssertionCreateWithName (kIOPMAssertionTypePreventUserIdleSystemSleep,
                                                         kIOPMAssertionLevelOn, reason, &id);
    CFRelease (reason);
    if (result != kIOReturnSuccess)
    {
        problem = "the system refused the power assertion (IOReturn " + std::to_string (result) + ")";
        return;
    }
    hold = std::make_unique<PowerAssertion> (id);
}
} // namespace platform

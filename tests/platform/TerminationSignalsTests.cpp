// A request to stop becomes a flag instead of ending the program.

#include "platform/TerminationSignals.h"
#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST (TerminationSignals, ATerminationRequestSetsTheFlagAndTheProgramGoesOn)
{
    platform::TerminationSignals::install();
    ASSERT_FALSE (platform::TerminationSignals::received());

    // Windows sends Ctrl-Break through the console; a program without one gets none.
    if (! platform::testing::raiseSignal (platform::testing::Signal::terminate))
        GTEST_SKIP() << "no console to send the request through";

    // Windows runs its console handler on a thread of its own.
    for (int attempt = 0; attempt < 2000 && ! platform::TerminationSignals::received(); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (platform::TerminationSignals::received());
}

// SIGINT, SIGTERM and SIGHUP end the window as its close button does. The
// program test (ProgramTests.cpp) sends them to the real program; here the
// same window runs a real update against the device simulator in this
// process, so that the simulator's transcript shows what was sent.
#include "HelloWorldWindow.h"
#include "PanelSupport.h"
#include "QuitOnTerminationSignals.h"
#include "SimulatorPorts.h"

#include "platform/testing/ProcessControl.h"

// SIGTERM while the update waits for a packet's reply, with the product's time
// limits: the quit request reaches the message thread; the application then
// deletes the window (as its shutdown does), which stops the update thread
// well within the 2000 ms it allows. No box, and no command after the signal.
TEST (ThreadedQuitOnSignal, TermDuringAnUpdateEndsItInOrderAndNothingIsSentAfter)
{
    DeviceSimulatorConfig config;
    config.silentFor = CommandMatch::packet (3);
    SimulatorPorts simulator (config);
    RecordingBoxPresenter boxes;
    const ImageDirectory images;
    auto window = std::make_unique<HelloWorldWindow> (
        [&] { return std::make_unique<MainComponent> (simulator, images.bundle(), boxes); });

    bool quitRequested = false;
    const QuitOnTerminationSignals quitOnSignals ([&] { quitRequested = true; });

    const auto commandCount = [&] { return simulator.getDevice().getCommands().size(); };
    const auto waitsForPacket3 = [&] {
        const auto commands = simulator.getDevice().getCommands();
        return ! commands.empty() && commands.back().packetIndex == 3;
    };
    click (findButton (*window->getContentComponent(), "Execute"));
    ASSERT_TRUE (pumpUntil (waitsForPacket3));
    const auto sentBeforeSignal = commandCount();

    const auto signalledAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (platform::testing::raiseSignal (platform::testing::Signal::terminate));
    ASSERT_TRUE (pumpUntil ([&] { return quitRequested; }));
    window.reset();
    const auto endedAfterMs = juce::Time::getMillisecondCounterHiRes() - signalledAt;

    EXPECT_LT (endedAfterMs, 2000.0);
    EXPECT_TRUE (boxes.getBoxes().empty());
    EXPECT_EQ (commandCount(), sentBeforeSignal);
    EXPECT_TRUE (waitsForPacket3()) << "the last command is still the unanswered packet";
}

// The session between the engine and its ports: only the opened input's
// messages reach the engine.
#include "SimulatedUpdate.h"

#include "SysExMessages.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// A reply that comes from any port but the one opened for the update is not
// the device's: a matching identity from elsewhere must not let the update go on.
TEST (UpdateSession, RepliesFromAnotherInputPortAreIgnored)
{
    struct OtherPort : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    } otherPort;

    DeviceSimulatorConfig config;
    config.silentFor = CommandMatch::commandsOf (CommandKind::identityRequest);
    SimulatedUpdate update (config, { 300, 50, 0.0 });

    std::thread engine ([&] { update.run(); });
    while (update.commands().empty())
        std::this_thread::yield();

    const unsigned char supported[4] = { 0x4B, 0x37, 0x01, 0x00 };
    const auto identity = createIdentityReply (supported);
    update.session.handleIncomingMidiMessage (
        &otherPort, juce::MidiMessage::createSysExMessage (identity.getData(), (int) identity.getSize()));
    engine.join();

    EXPECT_EQ (update.messages(), std::vector<juce::String> { "Time out error(1)" });
    EXPECT_EQ (update.kinds(), std::vector<CommandKind> { CommandKind::identityRequest });
}
} // namespace

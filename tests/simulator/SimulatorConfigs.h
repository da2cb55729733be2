#pragma once

// The simulated unit's settings the tests use, one fault each. Each takes the
// settings to add to, so faults combine:
//     withReplyDelay (5, doubledFor (CommandMatch::everyCommand(), ignoring ({ 2 })))
#include "DeviceSimulator.h"

#include <utility>
#include <vector>

// A cable ten times faster than a DIN cable: long enough to time, short enough to wait for.
constexpr int tenTimesDin = 312500;

inline DeviceSimulatorConfig silentFor (CommandMatch match, DeviceSimulatorConfig config = {})
{
    config.silentFor = std::move (match);
    return config;
}

inline DeviceSimulatorConfig injected (CommandMatch match, int status, DeviceSimulatorConfig config = {})
{
    config.injectedStatusFor = std::move (match);
    config.injectedStatus = status;
    return config;
}

inline DeviceSimulatorConfig foreignDevice (DeviceSimulatorConfig config = {})
{
    config.identityEntry = -1;
    return config;
}

// The reply is held back until the next message arrives.
inline DeviceSimulatorConfig lateFor (CommandMatch match, DeviceSimulatorConfig config = {})
{
    config.lateFor = std::move (match);
    return config;
}

// The reply is sent twice, back to back.
inline DeviceSimulatorConfig doubledFor (CommandMatch match, DeviceSimulatorConfig config = {})
{
    config.doubledFor = std::move (match);
    return config;
}

// The replies to the first `sends` sends of code packet `packet` are lost.
inline DeviceSimulatorConfig droppedFor (int packet, int sends, DeviceSimulatorConfig config = {})
{
    config.droppedReplies.push_back ({ packet, sends });
    return config;
}

// The first send of each of these code packets is neither written nor answered.
inline DeviceSimulatorConfig ignoring (std::vector<int> packets, DeviceSimulatorConfig config = {})
{
    config.ignoredPackets.insert (config.ignoredPackets.end(), packets.begin(), packets.end());
    return config;
}

inline DeviceSimulatorConfig withReplyDelay (int milliseconds, DeviceSimulatorConfig config = {})
{
    config.replyDelayMs = milliseconds;
    return config;
}

inline DeviceSimulatorConfig withCable (int baud, DeviceSimulatorConfig config = {})
{
    config.baud = baud;
    return config;
}

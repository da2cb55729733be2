#include "UpdateLimits.h"

#include <cstdint>

namespace
{
constexpr int sysExFramingBytes = 2; // F0 and F7 cross the cable too
}

std::chrono::microseconds UpdateLimits::exchangeLimit (int limitMs, int payloadLength) const
{
    const double wireMs = wireMsPerByte * (payloadLength + sysExFramingBytes);
    return std::chrono::microseconds ((std::int64_t) ((limitMs + wireMs) * 1000.0));
}

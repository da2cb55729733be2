// The work done for every code packet sent: packing 4096 bytes 8-to-7 and
// their checksum, with zlib's CRC-32 over the same bytes as a yardstick.

#include "DeviceFirmData.h"
#include "SysExCodec.h"
#include "SysExMessages.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace
{
const int packetSize = DeviceFirmData::getPacketSize();

// The fixed seed gives the same bytes on each call, so the benchmarks below work on identical data
// and their speeds can be compared.
std::vector<unsigned char> fullPacketOfData()
{
    std::vector<unsigned char> data ((size_t) packetSize);
    juce::Random (42).fillBitsRandomly (data.data(), data.size());
    return data;
}

void reportPacketBytes (benchmark::State& state)
{
    // Counts the bytes before packing, so that bytes per second means the same in each benchmark.
    state.SetBytesProcessed (state.iterations() * packetSize);
}

void buildCodePacket (benchmark::State& state)
{
    const auto data = fullPacketOfData();
    std::vector<unsigned char> sendBuffer ((size_t) DeviceFirmData::getSizeSendbuffer());
    for (auto _ : state)
    {
        // DoNotOptimize keeps the result in use and ClobberMemory makes the writes to the buffer
        // count as seen; without them the compiler could drop the measured work.
        benchmark::DoNotOptimize (createCodePacketMessage (sendBuffer.data(), 0x4B, 0x40000, packetSize, data.data()));
        benchmark::ClobberMemory();
    }
    reportPacketBytes (state);
}
BENCHMARK (buildCodePacket);

void packOnly (benchmark::State& state)
{
    const auto data = fullPacketOfData();
    // Packed data is longer than its source, since each packed byte carries seven bits, so
    // packetSize would be too small here.
    std::vector<unsigned char> packed ((size_t) packedLength (packetSize));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (Convert87 (packed.data(), data.data(), packetSize));
        benchmark::ClobberMemory();
    }
    reportPacketBytes (state);
}
BENCHMARK (packOnly);

void calcCrc32 (benchmark::State& state)
{
    const auto data = fullPacketOfData();
    for (auto _ : state)
        benchmark::DoNotOptimize (CalcCrc32 (data.data(), packetSize));
    reportPacketBytes (state);
}
BENCHMARK (calcCrc32);

void zlibCrc32 (benchmark::State& state)
{
    const auto data = fullPacketOfData();
    // 0L starts a new checksum, so no iteration continues from the one before.
    for (auto _ : state)
        benchmark::DoNotOptimize (::crc32 (0L, data.data(), (uInt) packetSize));
    reportPacketBytes (state);
}
BENCHMARK (zlibCrc32);
} // namespace

// Pipes with deadlines: what arrives, when a read or a write gives up, and
// how a waiting read is woken.

#include "platform/Streams.h"
#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using platform::Deadline;
using platform::StreamStatus;
using Bytes = std::vector<unsigned char>;

constexpr auto patience = std::chrono::seconds (10); // only a broken stream waits this long

// Fixes the deadline at the moment of the call, so a loop that calls this for each read allows
// each one the full delay.
Deadline in (std::chrono::milliseconds delay)
{
    return Deadline::clock::now() + delay;
}

// Writes until the pipe takes no more; the bytes it took.
std::size_t fill (platform::OutputStream& stream)
{
    const Bytes filler (4096, 0);
    std::size_t taken = 0;
    for (;;)
    {
        // A deadline of now means the write takes what fits at once and does not wait for a
        // reader.
        const auto written = stream.write (filler.data(), filler.size(), Deadline::clock::now());
        // Counted before the status is looked at, so a last write that got only part of its 4096
        // bytes in still adds that part.
        taken += written.bytes;
        if (written.status != StreamStatus::complete)
            return taken;
    }
}

// Reads until `count` bytes have come or the stream stops giving any.
Bytes readBytes (platform::InputStream& stream, std::size_t count)
{
    Bytes received;
    unsigned char buffer[65536];
    while (received.size() < count)
    {
        // The size asked for is the whole buffer, not what is still missing, so the result can be
        // longer than `count` if more was written. Patience covers one read, not the whole loop.
        const auto got = stream.read (buffer, sizeof (buffer), in (patience));
        if (got.status != StreamStatus::complete)
            break;
        // A read may complete with fewer bytes than the buffer holds; only the first `got.bytes`
        // are new.
        received.insert (received.end(), buffer, buffer + got.bytes);
    }
    return received;
}
} // namespace

TEST (Streams, BytesWrittenToAPipeArriveInOrder)
{
    auto pipe = platform::makePipe();
    ASSERT_TRUE (pipe.readEnd.isOpen() && pipe.writeEnd.isOpen());

    Bytes sent (100000);
    // The values repeat only every 256 bytes, since 7 is odd: index 36 gives 252, index 37 gives
    // 259, stored as 3. A small shift or a swap of neighbours therefore shows in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = (unsigned char) (i * 7);

    // More than the pipe holds: the writer waits for the reader.
    std::thread writer ([&] {
        const auto written = pipe.writeEnd.write (sent.data(), sent.size(), in (patience));
        EXPECT_EQ (written.status, StreamStatus::complete);
        EXPECT_EQ (written.bytes, sent.size());
    });
    const auto received = readBytes (pipe.readEnd, sent.size());
    // The writer uses `pipe` and `sent` by reference, so it must have ended before they go out of
    // scope.
    writer.join();
    EXPECT_EQ (received, sent);
}

TEST (Streams, ReadSaysWhyItStopped)
{
    const struct
    {
        const char* name;
        // A plain function pointer, which the lambdas convert to because they capture nothing; the
        // pipe and interrupt of the running case come in as arguments.
        void (*prepare) (platform::Pipe&, platform::Interrupt&);
        StreamStatus status;
    } cases[] = {
        { "nothing comes before the deadline", [] (platform::Pipe&, platform::Interrupt&) {}, StreamStatus::timedOut },
        { "the writer closed its end", [] (platform::Pipe& pipe, platform::Interrupt&) { pipe.writeEnd.close(); },
          StreamStatus::ended },
        { "interrupted", [] (platform::Pipe&, platform::Interrupt& interrupt) { interrupt.raise(); },
          StreamStatus::interrupted },
        { "an interrupt raised and cleared again",
          [] (platform::Pipe&, platform::Interrupt& interrupt) {
              // Raised twice but cleared once: the read must then time out, so one clear has to
              // undo every raise before it. An interrupt that counted its raises would still be up
              // here.
              interrupt.raise();
              interrupt.raise();
              interrupt.clear();
          },
          StreamStatus::timedOut },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Made anew for each case, so a closed end or a raised interrupt does not carry over to
        // the next.
        auto pipe = platform::makePipe();
        platform::Interrupt interrupt;
        // Runs before the read starts, so a raise has to be remembered until a read looks at it.
        testCase.prepare (pipe, interrupt);

        unsigned char buffer[16];
        // Kept in a variable because the check below compares the clock with this same instant.
        const auto deadline = in (std::chrono::milliseconds (30));
        const auto got = pipe.readEnd.read (buffer, sizeof (buffer), deadline, &interrupt);
        EXPECT_EQ (got.status, testCase.status);
        EXPECT_EQ (got.bytes, 0u);
        // Only a time-out has to last until the deadline; an ended or interrupted read may return
        // sooner.
        if (testCase.status == StreamStatus::timedOut)
        {
            EXPECT_GE (Deadline::clock::now(), deadline);
        }
    }
}

// A read that waits with no deadline at all is woken by the interrupt from
// another thread: the way a port's reader thread is stopped.
TEST (Streams, InterruptWakesAReadThatWaitsForEver)
{
    auto pipe = platform::makePipe();
    platform::Interrupt interrupt;
    std::thread stopper ([&] {
        // Gives the read time to start waiting. Should the raise still come first, the read finds
        // the interrupt already up and the expected status is the same.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        interrupt.raise();
    });

    unsigned char buffer[16];
    // With no deadline to fall back on, a lost wake-up would hang the test here rather than fail
    // an expectation.
    const auto got = pipe.readEnd.read (buffer, sizeof (buffer), Deadline::max(), &interrupt);
    stopper.join();
    EXPECT_EQ (got.status, StreamStatus::interrupted);
}

TEST (Streams, WriteToAFullPipeGivesUpAtItsDeadlineAndSaysHowMuchWent)
{
    auto pipe = platform::makePipe();
    // Filled first so that not one byte of the next write fits, which is why exactly 0 bytes are
    // expected from it.
    const auto taken = fill (pipe.writeEnd);
    ASSERT_GT (taken, 0u);

    const Bytes more (100, 1);
    const auto deadline = in (std::chrono::milliseconds (30));
    const auto written = pipe.writeEnd.write (more.data(), more.size(), deadline);
    EXPECT_EQ (written.status, StreamStatus::timedOut);
    EXPECT_EQ (written.bytes, 0u);
    EXPECT_GE (Deadline::clock::now(), deadline);

    // Everything the pipe took is there to read.
    EXPECT_EQ (readBytes (pipe.readEnd, taken).size(), taken);
}

TEST (Streams, WriteToAPipeNobodyReadsEnds)
{
    // On POSIX a write to a pipe without a reader raises SIGPIPE, which by default ends the
    // process; it has to be ignored before the write for a status to come back.
    platform::testing::ignoreBrokenPipes();
    auto pipe = platform::makePipe();
    pipe.readEnd.close();

    const Bytes bytes (10, 0);
    const auto written = pipe.writeEnd.write (bytes.data(), bytes.size(), in (patience));
    EXPECT_EQ (written.status, StreamStatus::ended);
}

TEST (Streams, ClosedStreamsFail)
{
    // Neither stream was ever opened: that counts as a failure, distinct from the end of a stream,
    // and from a time-out.
    platform::InputStream input;
    platform::OutputStream output;
    unsigned char byte = 0;
    EXPECT_EQ (input.read (&byte, 1, in (patience)).status, StreamStatus::failed);
    EXPECT_EQ (output.write (&byte, 1, in (patience)).status, StreamStatus::failed);
}

#pragma once

#include "platform/testing/ProcessControl.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// Notices whether anyone opens the FIFO at `path` (links followed) for
// reading while the watch lasts, and lets such a reader go at once: a writer
// that opens and closes the FIFO gives the reader an end of file. A loader
// that blocks in open() on a FIFO thus fails its test instead of hanging it.
// Nothing happens when `path` is no FIFO.
class FifoReaderWatch
{
public:
    explicit FifoReaderWatch (std::string path) : fifo (std::move (path))
    {
        if (platform::testing::isFifo (fifo))
            watcher = std::thread ([this] { watch(); });
    }

    ~FifoReaderWatch()
    {
        finished = true;
        if (watcher.joinable())
            watcher.join();
    }

    FifoReaderWatch (const FifoReaderWatch&) = delete;
    FifoReaderWatch& operator= (const FifoReaderWatch&) = delete;

    bool readerWasSeen() const { return readerSeen; }

private:
    void watch()
    {
        while (! finished)
        {
            if (platform::testing::releaseFifoReader (fifo))
                readerSeen = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    const std::string fifo;
    std::atomic<bool> finished { false }, readerSeen { false };
    std::thread watcher;
};

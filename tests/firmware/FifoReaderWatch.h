#pragma once

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        struct stat info;
        if (::stat (fifo.c_str(), &info) == 0 && S_ISFIFO (info.st_mode))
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
            // A non-blocking open for writing succeeds only while a reader has it open.
            const int fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                readerSeen = true;
                ::close (fd);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    const std::string fifo;
    std::atomic<bool> finished { false }, readerSeen { false };
    std::thread watcher;
};

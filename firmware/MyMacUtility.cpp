#include "MyMacUtility.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String resourceType ("BIN");

// A read-only handle on a regular file; closed when it goes out of scope.
// Opening never waits: a FIFO, a terminal or a device node can block open()
// or read() for ever, so the entry is checked before it is opened and the
// descriptor again after (the entry may have been replaced in between), and
// anything but a regular file is refused. O_NONBLOCK changes nothing for
// reading a regular file.
class RegularFile
{
public:
    explicit RegularFile (const juce::File& file)
    {
        const auto* path = file.getFullPathName().toRawUTF8();
        if (! isRegularFile (path))
            return;

        fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat info;
        if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
            close();
    }

    ~RegularFile() { close(); }

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const { return fd >= 0; }

    // Bytes read (0 at the end of the file), or -1 when reading failed.
    ssize_t read (void* destination, size_t count)
    {
        for (;;)
        {
            const auto result = ::read (fd, destination, count);
            if (result >= 0 || errno != EINTR)
                return result;
        }
    }

private:
    static bool isRegularFile (const char* path)
    {
        struct stat info;
        return ::stat (path, &info) == 0 && S_ISREG (info.st_mode);
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd = -1;
};

enum class ReadOutcome
{
    complete,
    unreadable, // not a regular file, cannot be opened, or reading failed
    tooLarge
};

// Reads the whole file into `contents`, one chunk of at most 1 MiB at a time.
// Stops as soon as more than `sizeLimit` bytes have arrived.
ReadOutcome readWholeFile (const juce::File& file, juce::int64 sizeLimit, juce::MemoryBlock& contents)
{
    RegularFile handle (file);
    if (! handle.isOpen())
        return ReadOutcome::unreadable;

    juce::HeapBlock<char> chunk (MyMacUtility::chunkSize);
    for (;;)
    {
        const auto count = handle.read (chunk.get(), (size_t) MyMacUtility::chunkSize);
        if (count < 0)
            return ReadOutcome::unreadable;
        if (count == 0)
            return ReadOutcome::complete;
        contents.append (chunk.get(), (size_t) count);
        if ((juce::int64) contents.getSize() > sizeLimit)
            return ReadOutcome::tooLarge;
    }
}

bool digestMatches (const juce::MemoryBlock& contents, const juce::String& expectedDigest)
{
    // An empty block has no data pointer, and JUCE's MD5 would hand that null
    // to memcpy; give it a real (unread) byte instead.
    static const char noBytes = 0;
    const void* bytes = contents.isEmpty() ? &noBytes : contents.getData();
    return juce::MD5 (bytes, contents.getSize()).toHexString() == expectedDigest;
}
} // namespace

int MyMacUtility::loadBinaryData (juce::String name,
                                  juce::String expectedDigest,
                                  juce::MemoryBlock& block,
                                  const ResourceBundle& bundle,
                                  juce::int64 sizeLimit)
{
    const auto path = bundle.pathForResource (name, resourceType);
    if (path == juce::File())
        return missing;

    juce::MemoryBlock contents;
    switch (readWholeFile (path, sizeLimit, contents))
    {
        case ReadOutcome::unreadable:
            return readFailed;
        case ReadOutcome::tooLarge:
            return invalid;
        case ReadOutcome::complete:
            break;
    }

    if (! digestMatches (contents, expectedDigest))
        return invalid;

    block.swapWith (contents);
    return loaded;
}

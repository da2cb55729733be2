#include "MyMacUtility.h"

#include <juce_cryptography/juce_cryptography.h>

#include "platform/FileSystem.h"

namespace
{
const juce::String resourceType ("BIN");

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
    // Never waits on a FIFO or a device: anything but a regular file is refused.
    platform::RegularFileReader handle (file.getFullPathName().toStdString());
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
    return acceptImage (contents, expectedDigest, block, sizeLimit);
}

int MyMacUtility::acceptImage (juce::MemoryBlock& contents,
                               const juce::String& expectedDigest,
                               juce::MemoryBlock& block,
                               juce::int64 sizeLimit)
{
    if ((juce::int64) contents.getSize() > sizeLimit || ! digestMatches (contents, expectedDigest))
        return invalid;

    block.swapWith (contents);
    return loaded;
}

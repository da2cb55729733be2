#pragma once

#include "ResourceBundle.h"

#include <juce_core/juce_core.h>
#include <limits>

// Loads a firmware image from the resources after checking its MD5 digest.
class MyMacUtility
{
public:
    MyMacUtility() = delete;

    enum Result
    {
        loaded = 0,
        missing = 1,      // no resource of that name
        readFailed = 2,   // present, but not a regular file, or it cannot be opened or read
        invalid = 3,      // read, but its digest differs or it is larger than allowed
    };

    static constexpr int chunkSize = 0x100000; // at most 1 MiB per read
    static constexpr juce::int64 noSizeLimit = std::numeric_limits<juce::int64>::max();

    // Reads the resource `name`.BIN in chunks while keeping the bytes, hashes
    // exactly the bytes kept and hands them to `block` only when the digest
    // equals `expectedDigest` (32 lowercase hex digits, compared exactly) and
    // the image is at most `sizeLimit` bytes. `block` is unchanged on failure.
    // Never blocks: a FIFO or a device in place of the file is refused (2)
    // without being opened for a blocking read.
    static int loadBinaryData (juce::String name,
                               juce::String expectedDigest,
                               juce::MemoryBlock& block,
                               const ResourceBundle& bundle = ResourceBundle::mainBundle(),
                               juce::int64 sizeLimit = noSizeLimit);

    // The check that follows the read, for image bytes that came another way
    // (the web page fetches them): hands `contents` to `block` and returns
    // loaded when it is at most `sizeLimit` bytes and its digest equals
    // `expectedDigest`; otherwise invalid, with `block` unchanged.
    static int acceptImage (juce::MemoryBlock& contents,
                            const juce::String& expectedDigest,
                            juce::MemoryBlock& block,
                            juce::int64 sizeLimit = noSizeLimit);
};

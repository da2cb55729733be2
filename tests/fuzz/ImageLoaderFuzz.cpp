// The image loader on arbitrary file contents and sizes: an image is loaded
// exactly when its digest matches and it fits the size limit, and then it is
// the file's bytes; otherwise the caller's block is left as it was and the
// code says why (3: read but refused).
//
// Input: a size-limit byte, a flags byte, then the file's contents. Flag bit
// 0 asks for a wrong digest; flags 2 and 3 extend the file with a hole so
// that it crosses the loader's 1 MiB chunk (read back as zeros).

#include "FuzzSupport.h"
#include "MyMacUtility.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
// One scratch directory for the whole run, removed at its end.
class ScratchDirectory
{
public:
    ScratchDirectory()
        : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("mivo-fuzz-images", {}, false))
    {
        directory.createDirectory();
    }

    ~ScratchDirectory() { directory.deleteRecursively(); }

    const juce::File directory;
};

const juce::File& scratchDirectory()
{
    static const ScratchDirectory scratch;
    return scratch.directory;
}

// Writes the file and returns what a correct loader must read from it.
juce::MemoryBlock writeImage (const juce::File& file, const std::vector<std::uint8_t>& contents, bool withHole)
{
    juce::MemoryBlock expected (contents.data(), contents.size());
    const auto size = withHole ? (size_t) MyMacUtility::chunkSize + 1 + contents.size() : contents.size();

    const auto path = file.getFullPathName().toStdString();
    {
        std::ofstream stream (path, std::ios::binary | std::ios::trunc);
        stream.write (reinterpret_cast<const char*> (contents.data()), (std::streamsize) contents.size());
        require (stream.good(), "the scratch file takes the contents");
    }
    std::error_code error;
    std::filesystem::resize_file (path, size, error);
    require (! error, "the scratch file takes its size");

    expected.setSize (size, true);
    return expected;
}

// MemoryBlock's == hands memcmp the null pointer of an empty block.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

juce::String digestOf (const juce::MemoryBlock& bytes)
{
    static const char noBytes = 0;
    return juce::MD5 (bytes.isEmpty() ? &noBytes : bytes.getData(), bytes.getSize()).toHexString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto limitChoice = input.takeByte();
    const auto flags = input.takeByte();
    // The hole costs a MiB of reading and hashing: only two flag values ask for it.
    const bool wrongDigest = (flags & 1) != 0, withHole = (flags & 0xFE) == 2;
    const auto contents = input.takeRest();

    const auto expected = writeImage (scratchDirectory().getChildFile ("Main.BIN"), contents, withHole);
    const auto imageSize = (juce::int64) expected.getSize();
    // Around the image's own size, so that both sides of the limit come up.
    const juce::int64 sizeLimit = limitChoice == 0xFF ? MyMacUtility::noSizeLimit
                                                      : std::max<juce::int64> (0, imageSize - 2 + limitChoice % 5);

    auto digest = digestOf (expected);
    if (wrongDigest)
        digest = digest.replaceSection (0, 1, digest[0] == '0' ? "1" : "0");

    const juce::MemoryBlock previous ("previous", 8);
    auto block = previous;
    const auto result =
        MyMacUtility::loadBinaryData ("Main", digest, block, ResourceBundle (scratchDirectory()), sizeLimit);

    const bool mustLoad = ! wrongDigest && imageSize <= sizeLimit;
    require (result == (mustLoad ? MyMacUtility::loaded : MyMacUtility::invalid), "the code says why");
    require (sameBytes (block, mustLoad ? expected : previous), "the block holds the image, or what it held before");
    return 0;
}

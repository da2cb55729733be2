#pragma once

#include "ResourceBundle.h"

#include "platform/testing/ProcessControl.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <ostream>

// A scratch resource directory in the temp folder for one test; it is removed
// with everything in it when the test ends. Links are never followed on removal.
class ResourceDirectory
{
public:
    ResourceDirectory()
        : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-resources"), {}, false))
    {
        directory.createDirectory();
    }

    ~ResourceDirectory() { directory.deleteRecursively(); }

    ResourceDirectory (const ResourceDirectory&) = delete;
    ResourceDirectory& operator= (const ResourceDirectory&) = delete;

    ResourceBundle bundle() const { return ResourceBundle (directory); }
    juce::File file (const juce::String& fileName) const { return directory.getChildFile (fileName); }

    bool write (const juce::String& fileName, const juce::MemoryBlock& contents) const
    {
        // replaceWithData deletes the file when given no bytes; an empty resource must exist.
        const auto target = file (fileName);
        if (contents.isEmpty())
            return target.create().wasOk() && target.getSize() == 0;
        return target.replaceWithData (contents.getData(), contents.getSize());
    }

    bool makeDirectory (const juce::String& fileName) const { return file (fileName).createDirectory().wasOk(); }

    bool makeLink (const juce::String& fileName, const juce::String& target) const
    {
        return juce::File::createSymbolicLink (file (fileName), target, false);
    }

    bool makeFifo (const juce::String& fileName) const
    {
        return platform::testing::makeFifo (file (fileName).getFullPathName().toStdString());
    }

private:
    juce::File directory;
};

inline juce::String md5Of (const juce::MemoryBlock& bytes)
{
    return juce::MD5 (bytes.getData(), bytes.getSize()).toHexString();
}

// `size` bytes of reproducible noise.
inline juce::MemoryBlock noise (size_t size, juce::int64 seed = 1)
{
    juce::MemoryBlock bytes (size);
    juce::Random (seed).fillBitsRandomly (bytes.getData(), size);
    return bytes;
}

// What a caller's block holds before a load: a load that fails must leave it so.
inline juce::MemoryBlock previousContents()
{
    return juce::MemoryBlock ("previous image", 14);
}

inline juce::MemoryBlock readSourceImage (const juce::String& fileName)
{
    juce::MemoryBlock bytes;
    juce::File (MIVO_SOURCE_RESOURCE_DIR).getChildFile (fileName).loadFileAsData (bytes);
    return bytes;
}

namespace juce
{
// Lets GoogleTest show a block in a failure message: its size and first bytes.
inline void PrintTo (const MemoryBlock& block, std::ostream* stream)
{
    const auto shown = (int) jmin (block.getSize(), (size_t) 16);
    *stream << block.getSize() << " bytes [" << String::toHexString (block.getData(), shown) << "]";
}
} // namespace juce

// Opening an image never blocks and takes regular files only; an entry is
// there even when it cannot be followed.

#include "platform/FileSystem.h"
#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;

#if defined(_WIN32)
const std::string nullDevice = "NUL";
#else
const std::string nullDevice = "/dev/null";
#endif

// A scratch directory in the temp folder, removed with everything in it.
struct ScratchDirectory
{
    ScratchDirectory()
        : path (fs::temp_directory_path() / ("mivo-platform-files-" + std::to_string (platform::testing::currentProcessId())))
    {
        fs::create_directories (path);
    }

    ~ScratchDirectory()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    std::string file (const char* name) const { return (path / name).string(); }

    const fs::path path;
};
} // namespace

TEST (FileSystem, RegularFileReaderReadsARegularFileWhole)
{
    const ScratchDirectory scratch;
    std::ofstream (scratch.file ("image")) << "image bytes";

    platform::RegularFileReader reader (scratch.file ("image"));
    ASSERT_TRUE (reader.isOpen());
    char buffer[64];
    const auto count = reader.read (buffer, sizeof (buffer));
    ASSERT_EQ (count, 11);
    EXPECT_EQ (std::string (buffer, (std::size_t) count), "image bytes");
    EXPECT_EQ (reader.read (buffer, sizeof (buffer)), 0);
}

// A FIFO nobody writes to would block an open for reading for good; a
// device reads for ever.
TEST (FileSystem, RegularFileReaderRefusesWhatIsNoRegularFile)
{
    const ScratchDirectory scratch;
    fs::create_directory (scratch.file ("directory"));
    std::vector<std::string> refused { scratch.file ("directory"), scratch.file ("missing"), nullDevice };
    if (platform::testing::makeFifo (scratch.file ("fifo"))) // not on every system
        refused.push_back (scratch.file ("fifo"));

    for (const auto& path : refused)
    {
        SCOPED_TRACE (path);
        const platform::RegularFileReader reader (path);
        EXPECT_FALSE (reader.isOpen());
    }
}

TEST (FileSystem, AnEntryIsThereEvenWhenItCannotBeFollowed)
{
    const ScratchDirectory scratch;
    std::ofstream (scratch.file ("file")) << "x";
    fs::create_directory (scratch.file ("directory"));
    std::error_code noLinks;
    fs::create_symlink (scratch.file ("nowhere"), scratch.file ("dangling"), noLinks);

    EXPECT_TRUE (platform::entryExists (scratch.file ("file")));
    EXPECT_TRUE (platform::entryExists (scratch.file ("directory")));
    EXPECT_FALSE (platform::entryExists (scratch.file ("missing")));
    if (! noLinks)
    {
        EXPECT_TRUE (platform::entryExists (scratch.file ("dangling")));
    }
}

// Appends land after what is there, from any number of writers; what is no
// regular file is refused at once instead of blocking the writer.
TEST (FileSystem, AppendToRegularFileAddsAtTheEndAndRefusesWhatIsNoRegularFile)
{
    const ScratchDirectory scratch;
    const auto file = scratch.file ("history");
    EXPECT_EQ (platform::appendToRegularFile (file, "one\n", 4), "");
    EXPECT_EQ (platform::appendToRegularFile (file, "two\n", 4), "");
    std::ifstream stream (file);
    const std::string text ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ (text, "one\ntwo\n");

    fs::create_directory (scratch.file ("directory"));
    std::vector<std::string> refused { scratch.file ("directory"), scratch.file ("missing-folder/history") };
    if (platform::testing::makeFifo (scratch.file ("fifo"))) // nobody reads it
        refused.push_back (scratch.file ("fifo"));
    for (const auto& path : refused)
    {
        SCOPED_TRACE (path);
        EXPECT_NE (platform::appendToRegularFile (path, "x", 1), "");
    }
}

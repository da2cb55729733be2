/*
 * Tests MyMacUtility::loadBinaryData with real entries named "Main.BIN" in a scratch directory. A
 * test first makes the entry, then calls loadMain, and hands the outcome to expectLoaded or
 * expectRefused. These check the result code together with the block, because a refused load must
 * leave the caller's data alone. The refusals are told apart: missing for no such entry,
 * readFailed for an entry that cannot be read, invalid for contents that fail the digest or the
 * size limit.
 */
#include "FifoReaderWatch.h"
#include "MyMacUtility.h"
#include "ResourceDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace
{
// Tests of absent or unreadable entries expect this digest on purpose: a loader that took a
// failure for an empty file would find a match and report success, which the test then notices.
const juce::String emptyInputDigest ("d41d8cd98f00b204e9800998ecf8427e");

struct LoadOutcome
{
    int result;
    juce::MemoryBlock block;
};

// Loads "Main" from `directory` into a block that held previousContents().
LoadOutcome loadMain (const ResourceDirectory& directory, const juce::String& expectedDigest,
                      juce::int64 sizeLimit = MyMacUtility::noSizeLimit)
{
    LoadOutcome outcome { 0, previousContents() };
    // The name goes in without its type; the loader itself has to arrive at "Main.BIN".
    outcome.result = MyMacUtility::loadBinaryData ("Main", expectedDigest, outcome.block, directory.bundle(), sizeLimit);
    return outcome;
}

void expectRefused (const LoadOutcome& outcome, int expectedResult)
{
    EXPECT_EQ (outcome.result, expectedResult);
    EXPECT_EQ (outcome.block, previousContents()) << "a failed load must keep the block's previous contents";
}

// Meant for contents that are not empty. EmptyFileMatchesOnlyTheDigestOfEmptyInput asks only for
// the size, because JUCE compares two empty blocks through a null pointer.
void expectLoaded (const LoadOutcome& outcome, const juce::MemoryBlock& fileContents)
{
    EXPECT_EQ (outcome.result, MyMacUtility::loaded);
    EXPECT_EQ (outcome.block.getSize(), fileContents.getSize());
    EXPECT_TRUE (outcome.block == fileContents);
}

bool procSelfMemAvailable()
{
   #if JUCE_WINDOWS
    return false; // and Wine would find Linux's under Z:\proc
   #else
    return juce::File ("/proc/self/mem").exists();
   #endif
}
} // namespace

// Where file names ignore case (Windows), "MAIN.BIN" is the file Main.BIN.
TEST (ImageLoader, ResourceWithoutExactNameAndTypeIsMissing)
{
    // The empty name stands for no stray file at all, so that round searches an empty directory.
    std::vector<const char*> strayFiles { "", "Main", "Main.BIN.old" };
    if (juce::File::areFileNamesCaseSensitive())
        strayFiles.insert (strayFiles.end(), { "Main.bin", "MAIN.BIN" });
    for (const auto* stray : strayFiles)
    {
        SCOPED_TRACE (stray);
        ResourceDirectory directory;
        if (*stray != 0)
        {
            ASSERT_TRUE (directory.write (stray, noise (10)));
        }

        // A loader that accepted a stray file would report invalid, since ten bytes of noise do
        // not have this digest; missing shows that the file was not taken for the image.
        expectRefused (loadMain (directory, emptyInputDigest), MyMacUtility::missing);
    }
}

TEST (ImageLoader, BundleDirectoryThatDoesNotExistMeansMissing)
{
    ResourceDirectory directory;
    // The path is only named and not created. loadMain cannot be used here, as it passes the
    // scratch directory's own bundle.
    const ResourceBundle absent (directory.file ("no-such-directory"));
    auto block = previousContents();
    EXPECT_EQ (MyMacUtility::loadBinaryData ("Main", emptyInputDigest, block, absent), MyMacUtility::missing);
    EXPECT_EQ (block, previousContents());
}

// Entries that are there but are no regular file, whoever runs the test (file
// modes would not stop root). Hashing nothing would match the digest of empty
// input, so a loader that read them anyway would wrongly report 0; a FIFO or a
// terminal would block a plain open() for ever.
TEST (ImageLoader, EntryThatIsNoRegularFileFailsToLoad)
{
    struct Case
    {
        const char* name;
        // Returns whether the entry could be made, so a failed setup stops the test instead of
        // passing for a refusal.
        std::function<bool (const ResourceDirectory&)> makeEntry;
    };
    std::vector<Case> cases {
        { "directory", [] (const ResourceDirectory& d) { return d.makeDirectory ("Main.BIN"); } },
    };
   #if ! JUCE_WINDOWS // Windows has no FIFOs or device files, and links need privileges there
    cases.insert (cases.end(), {
        { "link to itself", [] (const ResourceDirectory& d) { return d.makeLink ("Main.BIN", "Main.BIN"); } },
        { "dangling link", [] (const ResourceDirectory& d) { return d.makeLink ("Main.BIN", "nowhere.BIN"); } },
        { "FIFO", [] (const ResourceDirectory& d) { return d.makeFifo ("Main.BIN"); } },
        { "link to a FIFO",
          [] (const ResourceDirectory& d) { return d.makeFifo ("pipe") && d.makeLink ("Main.BIN", "pipe"); } },
        { "device node /dev/null", [] (const ResourceDirectory& d) { return d.makeLink ("Main.BIN", "/dev/null"); } },
        { "device node /dev/zero", [] (const ResourceDirectory& d) { return d.makeLink ("Main.BIN", "/dev/zero"); } },
        { "terminal /dev/tty", [] (const ResourceDirectory& d) { return d.makeLink ("Main.BIN", "/dev/tty"); } },
    });
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ResourceDirectory directory;
        ASSERT_TRUE (c.makeEntry (directory));
        // The order matters. The watch looks for a FIFO once, in its constructor, so the entry
        // must exist by then, and the watch must be running before the load, which might block.
        // Being declared after the directory, it is destroyed first, so its thread has ended
        // before the entry is removed.
        const FifoReaderWatch watch (directory.file ("Main.BIN").getFullPathName().toStdString());

        // A link whose target does not exist still counts as an entry that is there, hence
        // readFailed and not missing.
        expectRefused (loadMain (directory, emptyInputDigest), MyMacUtility::readFailed);
        EXPECT_FALSE (watch.readerWasSeen()) << "the loader opened a FIFO for reading";
    }
}

// Permission bits do not stop root, so this runs only for other users.
TEST (ImageLoader, FileWithoutReadPermissionFailsToLoad)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "Windows files have no read permission bit (perms::none only makes them read-only)";
   #endif
    if (platform::testing::runsAsSuperUser())
        GTEST_SKIP() << "root reads any file";

    ResourceDirectory directory;
    // The file is empty so that its digest would match if the loader overlooked the refused open.
    ASSERT_TRUE (directory.write ("Main.BIN", {}));
    // The permissions go only after the file is written. The directory keeps its own, so the file
    // can still be deleted at the end.
    std::filesystem::permissions (directory.file ("Main.BIN").getFullPathName().toStdString(),
                                  std::filesystem::perms::none);

    expectRefused (loadMain (directory, emptyInputDigest), MyMacUtility::readFailed);
}

// /proc/self/mem opens as a regular file, but reading at offset 0 fails (EIO).
TEST (ImageLoader, ReadFailureAfterOpeningIsReported)
{
    if (! procSelfMemAvailable())
        GTEST_SKIP() << "no /proc/self/mem";

    ResourceDirectory directory;
    ASSERT_TRUE (directory.makeLink ("Main.BIN", "/proc/self/mem"));

    // If the loader took the failed read for the end of the file, it would have hashed no bytes
    // and would report a match.
    expectRefused (loadMain (directory, emptyInputDigest), MyMacUtility::readFailed);
}

TEST (ImageLoader, DigestMustMatchExactly)
{
    const auto contents = noise (5000);
    const auto digest = md5Of (contents);

    struct Case
    {
        const char* name;
        juce::String expectedDigest;
        int result;
    };
    // The file stays the same in every case and only the expected text varies. The changed last
    // digit becomes "0", or "1" if it was "0" already, so it is sure to differ.
    const std::vector<Case> cases {
        { "lowercase digest", digest, MyMacUtility::loaded },
        { "capital letters", digest.toUpperCase(), MyMacUtility::invalid },
        { "last digit differs", digest.dropLastCharacters (1) + (digest.getLastCharacter() == '0' ? "1" : "0"),
          MyMacUtility::invalid },
        { "prefix of the digest", digest.dropLastCharacters (1), MyMacUtility::invalid },
        { "trailing newline", digest + "\n", MyMacUtility::invalid },
        { "empty text", {}, MyMacUtility::invalid },
        { "digest of empty input", emptyInputDigest, MyMacUtility::invalid },
    };
    // With decimal digits only, the capital form would equal the digest, and the "capital letters"
    // case would expect a refusal of a correct text.
    ASSERT_NE (digest, digest.toUpperCase()) << "the fixture's digest must contain letters";

    ResourceDirectory directory;
    ASSERT_TRUE (directory.write ("Main.BIN", contents));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = loadMain (directory, c.expectedDigest);
        if (c.result == MyMacUtility::loaded)
            expectLoaded (outcome, contents);
        else
            expectRefused (outcome, c.result);
    }
}

TEST (ImageLoader, SingleFlippedBitInShippedMainIsRefused)
{
    const auto shipped = readSourceImage ("Main.BIN");
    // An absent source file gives an empty block, for which getSize() - 1 below would wrap around
    // to a huge index.
    ASSERT_GT (shipped.getSize(), 0u);
    const auto shippedDigest = md5Of (shipped);

    struct Flip
    {
        size_t byte;
        int bit;
    };
    // First, middle and last byte, with a low, a middle and the top bit: for 600001 bytes these
    // are bytes 0, 300000 and 600000.
    for (const auto flip : { Flip { 0, 0 }, Flip { shipped.getSize() / 2, 3 }, Flip { shipped.getSize() - 1, 7 } })
    {
        SCOPED_TRACE ("byte " + std::to_string (flip.byte) + " bit " + std::to_string (flip.bit));
        // A fresh copy each round keeps the flips from adding up.
        auto doctored = shipped;
        doctored[flip.byte] = (char) (doctored[flip.byte] ^ (1 << flip.bit));

        ResourceDirectory directory;
        ASSERT_TRUE (directory.write ("Main.BIN", doctored));
        expectRefused (loadMain (directory, shippedDigest), MyMacUtility::invalid);
    }
}

TEST (ImageLoader, EmptyFileMatchesOnlyTheDigestOfEmptyInput)
{
    ResourceDirectory directory;
    ASSERT_TRUE (directory.write ("Main.BIN", {}));

    // The second text is the right digest in capitals, which must be refused here just as for a
    // file with contents.
    for (const auto* wrongDigest : { "c9ec22b240deb73e06e9fdea5b7ae8d4", "D41D8CD98F00B204E9800998ECF8427E",
                                     "00000000000000000000000000000000" })
    {
        SCOPED_TRACE (wrongDigest);
        expectRefused (loadMain (directory, wrongDigest), MyMacUtility::invalid);
    }

    const auto outcome = loadMain (directory, emptyInputDigest);
    EXPECT_EQ (outcome.result, MyMacUtility::loaded);
    EXPECT_EQ (outcome.block.getSize(), 0u) << "the previous contents must be replaced by the empty image";
}

// The file is read in chunks of at most 1 MiB; sizes around the chunk edges
// must come out whole, with nothing lost or repeated at a boundary.
TEST (ImageLoader, FilesAroundChunkBoundariesLoadWhole)
{
    const size_t chunk = MyMacUtility::chunkSize;
    // The sizes below follow chunkSize, while this line pins its value, so a new chunk size has to
    // be entered here too.
    ASSERT_EQ (chunk, 1048576u);

    // One byte short of a chunk, exactly one, and one byte over, which leaves a single byte for a
    // second read; 2 * chunk + 1 = 2097153 bytes need at least three.
    for (const size_t size : { size_t (1), chunk - 1, chunk, chunk + 1, 2 * chunk + 1 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        const auto contents = noise (size, (juce::int64) size);
        ResourceDirectory directory;
        ASSERT_TRUE (directory.write ("Main.BIN", contents));

        expectLoaded (loadMain (directory, md5Of (contents)), contents);
    }
}

TEST (ImageLoader, LoadReplacesLargerPreviousContents)
{
    const auto contents = noise (3);
    // The new image must be the shorter one, 3 bytes against 14; otherwise leftovers of the old
    // contents could not show.
    ASSERT_LT (contents.getSize(), previousContents().getSize());
    ResourceDirectory directory;
    ASSERT_TRUE (directory.write ("Main.BIN", contents));

    expectLoaded (loadMain (directory, md5Of (contents)), contents);
}

TEST (ImageLoader, SizeLimitAllowsExactlyTheLimit)
{
    const size_t chunk = MyMacUtility::chunkSize;
    // One size lies within a single chunk, the other goes one byte beyond it, so the limit is
    // tested for both.
    for (const size_t size : { size_t (4096), chunk + 1 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        const auto contents = noise (size);
        ResourceDirectory directory;
        ASSERT_TRUE (directory.write ("Main.BIN", contents));

        expectLoaded (loadMain (directory, md5Of (contents), (juce::int64) size), contents);
        // With 4096 bytes the limit is now 4095. The digest still matches, so the refusal comes
        // from the size alone.
        expectRefused (loadMain (directory, md5Of (contents), (juce::int64) size - 1), MyMacUtility::invalid);
    }
}

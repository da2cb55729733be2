/*
 * Holds the image table, the image files in the source tree, the file loader and the set built
 * from delivered bytes to one another. A table entry gives the file name, the source file gives
 * the bytes to expect, and both ways of loading must yield those bytes or the right failure code.
 * Tests that need missing or altered files use a scratch directory of their own, and start with a
 * filled block to show that a failed load leaves it alone. The sizes in shippedImages are the
 * fixed reference for the tests of the shipped files.
 */
#include "DeviceFirmData.h"
#include "FirmwareImageSet.h"
#include "FirmwareImages.h"
#include "ResourceDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Uses the resource name, which can differ from the display name: MainInfo is stored as
// MAIN_INFO.BIN.
juce::String fileNameOf (const FirmwareImageInfo& image)
{
    return juce::String (image.resourceName) + ".BIN";
}

struct ShippedImage
{
    FirmwareImage image;
    size_t size;
};

// The rows must stay in the order of the enum's values, since the size test below uses an image's
// value as its index here. The sizes are literal byte counts, so replacing a file with one of
// another length means changing its row too.
const ShippedImage shippedImages[] {
    { FirmwareImage::main, 600001 },
    { FirmwareImage::mainInfo, 4096 },
    { FirmwareImage::preset, 100003 },
};
} // namespace

TEST (FirmwareImages, TableNamesImagesAndRegionsInLoadOrder)
{
    const auto& main = FirmwareImages::get (FirmwareImage::main);
    const auto& mainInfo = FirmwareImages::get (FirmwareImage::mainInfo);
    const auto& preset = FirmwareImages::get (FirmwareImage::preset);

    // Compares addresses, not contents: get must return the very entry that all() holds, at the
    // place that fixes the load order.
    EXPECT_EQ (&FirmwareImages::all()[0], &main);
    EXPECT_EQ (&FirmwareImages::all()[1], &mainInfo);
    EXPECT_EQ (&FirmwareImages::all()[2], &preset);

    EXPECT_STREQ (main.displayName, "Main");
    EXPECT_STREQ (main.resourceName, "Main");
    EXPECT_EQ (main.regionAddress, DeviceFirmData::getMainRomDataAddress());
    EXPECT_EQ (main.regionSize, DeviceFirmData::getMainRomDataSize());

    EXPECT_STREQ (mainInfo.displayName, "MainInfo");
    EXPECT_STREQ (mainInfo.resourceName, "MAIN_INFO");
    EXPECT_EQ (mainInfo.regionAddress, DeviceFirmData::getMainInfoRomDataAddress());
    EXPECT_EQ (mainInfo.regionSize, DeviceFirmData::getMainInfoRomDataSize());

    EXPECT_STREQ (preset.displayName, "Preset");
    EXPECT_STREQ (preset.resourceName, "Preset");
    EXPECT_EQ (preset.regionAddress, DeviceFirmData::getPresetRomDataAddress());
    EXPECT_EQ (preset.regionSize, DeviceFirmData::getPresetRomDataSize());
}

// A digest with capital letters could never match the computed lowercase text.
TEST (FirmwareImages, ExpectedDigestsAre32LowercaseHexDigits)
{
    for (const auto& image : FirmwareImages::all())
    {
        // The length has to be checked as well, because containsOnly also accepts a digest that is
        // too short, even an empty one.
        const juce::String digest (image.expectedDigest);
        EXPECT_EQ (digest.length(), 32) << image.displayName;
        EXPECT_TRUE (digest.containsOnly ("0123456789abcdef")) << image.displayName;
    }
}

// The checked-in files are exactly the ones the loader will accept.
TEST (ShippedImages, SourceFilesHaveTheExpectedDigests)
{
    for (const auto& image : FirmwareImages::all())
        EXPECT_EQ (md5Of (readSourceImage (fileNameOf (image))), juce::String (image.expectedDigest))
            << fileNameOf (image);
}

// Main and Preset end in a short packet and a short 7-byte group, so an update
// with the shipped images exercises both; MainInfo fills its region exactly.
TEST (ShippedImages, SizesFitTheirRegionsAndEndInShortPackets)
{
    for (const auto& shipped : shippedImages)
    {
        const auto& image = FirmwareImages::get (shipped.image);
        SCOPED_TRACE (image.displayName);
        // readSourceImage reports no error of its own; a file that can't be read comes back empty
        // and fails here on its size.
        EXPECT_EQ (readSourceImage (fileNameOf (image)).getSize(), shipped.size);
        EXPECT_LE (shipped.size, (size_t) image.regionSize);
    }

    for (const auto image : { FirmwareImage::main, FirmwareImage::preset })
    {
        const auto size = shippedImages[(int) image].size;
        EXPECT_NE (size % (size_t) DeviceFirmData::getPacketSize(), 0u) << FirmwareImages::get (image).displayName;
        // 600001 bytes leave 3 over after whole groups of 7, and 100003 leave 1.
        EXPECT_NE (size % 7, 0u) << FirmwareImages::get (image).displayName;
    }
    EXPECT_EQ (shippedImages[(int) FirmwareImage::mainInfo].size,
               (size_t) DeviceFirmData::getMainInfoRomDataSize());
}

// The default bundle is found from the test executable (bin/../share/mivo-updater).
TEST (ShippedImages, LoadFromTheDefaultBundle)
{
    for (const auto& shipped : shippedImages)
    {
        const auto& image = FirmwareImages::get (shipped.image);
        SCOPED_TRACE (image.displayName);
        juce::MemoryBlock block;
        // Stops at the first image that doesn't load, since the block's contents would mean
        // nothing after that. The directory is printed because a wrong default path is reported
        // the same way as an absent file.
        ASSERT_EQ (FirmwareImages::load (image, block), MyMacUtility::loaded)
            << "looked in " << ResourceBundle::defaultDirectory().getFullPathName();
        EXPECT_EQ (block.getSize(), shipped.size);
        EXPECT_EQ (block, readSourceImage (fileNameOf (image)));
    }
}

TEST (FirmwareImages, MissingImagesAreReportedMissing)
{
    ResourceDirectory directory;
    for (const auto& image : FirmwareImages::all())
    {
        SCOPED_TRACE (image.displayName);
        // Starting from known contents shows up a loader that clears or resizes the caller's block
        // before it knows that the load will succeed.
        auto block = previousContents();
        EXPECT_EQ (FirmwareImages::load (image, block, directory.bundle()), MyMacUtility::missing);
        EXPECT_EQ (block, previousContents());
    }
}

// An image larger than its region would overwrite the next region (or run past
// the end of the ROM), so it is refused even when its digest matches.
TEST (FirmwareImages, ImageMustFitItsRegion)
{
    for (const auto& image : FirmwareImages::all())
    {
        // Tries both sides of the limit: for MainInfo, 4096 bytes must load and 4097 must be
        // refused.
        for (const int extra : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (image.displayName) + " region size + " + juce::String (extra));
            const auto contents = noise ((size_t) (image.regionSize + extra));
            // toRawUTF8 points into this string's own storage, so the string has to stay alive
            // until the load below is done with the digest.
            const auto digest = md5Of (contents);
            // Works on a copy, so the shared table keeps its real digest. With the digest matching
            // the noise, size is the only thing left that can decide the result.
            auto withThisDigest = image;
            withThisDigest.expectedDigest = digest.toRawUTF8();

            ResourceDirectory directory;
            ASSERT_TRUE (directory.write (fileNameOf (image), contents));
            auto block = previousContents();
            const auto result = FirmwareImages::load (withThisDigest, block, directory.bundle());

            if (extra == 0)
            {
                EXPECT_EQ (result, MyMacUtility::loaded);
                EXPECT_EQ (block, contents);
            }
            else
            {
                EXPECT_EQ (result, MyMacUtility::invalid);
                EXPECT_EQ (block, previousContents());
            }
        }
    }
}

// Images that arrive some other way (the web page fetches them) pass the same
// check as files: each failure is its image's, named as its region, with the
// loader's code, in load order; a refused image stays empty, and one left out
// of the list is missing.
TEST (DeliveredImages, AreCheckedAsFilesAre)
{
    const auto shipped = [] (FirmwareImage image) {
        return DeliveredImage { MyMacUtility::loaded, readSourceImage (fileNameOf (FirmwareImages::get (image))) };
    };
    // Flips a single bit and keeps the length, so only the digest can give the change away.
    const auto spoilt = [&] (FirmwareImage image) {
        auto delivered = shipped (image);
        static_cast<juce::uint8*> (delivered.bytes.getData())[100] ^= 1;
        return delivered;
    };
    // Grows the image to one byte more than its region holds, with the added bytes zeroed. This
    // changes the digest too; ImageMustFitItsRegion is the test where size alone decides.
    const auto tooLarge = [&] (FirmwareImage image) {
        auto delivered = shipped (image);
        delivered.bytes.setSize ((size_t) FirmwareImages::get (image).regionSize + 1, true);
        return delivered;
    };

    // The delivered images are listed in load order, and a failing one keeps its place with a code
    // and no bytes. Only the last can simply be left out, because a shorter list would otherwise
    // shift the images after the gap.
    const struct
    {
        const char* name;
        std::vector<DeliveredImage> delivered;
        std::vector<std::pair<FirmwareImage, int>> failures;
    } cases[] {
        { "all as shipped",
          { shipped (FirmwareImage::main), shipped (FirmwareImage::mainInfo), shipped (FirmwareImage::preset) },
          {} },
        { "one withheld, one unreadable",
          { DeliveredImage { MyMacUtility::missing, {} }, shipped (FirmwareImage::mainInfo),
            DeliveredImage { MyMacUtility::readFailed, {} } },
          { { FirmwareImage::main, MyMacUtility::missing }, { FirmwareImage::preset, MyMacUtility::readFailed } } },
        { "one spoilt, one too large for its region",
          { shipped (FirmwareImage::main), spoilt (FirmwareImage::mainInfo), tooLarge (FirmwareImage::preset) },
          { { FirmwareImage::mainInfo, MyMacUtility::invalid }, { FirmwareImage::preset, MyMacUtility::invalid } } },
        { "the last one left out",
          { shipped (FirmwareImage::main), shipped (FirmwareImage::mainInfo) },
          { { FirmwareImage::preset, MyMacUtility::missing } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const FirmwareImageSet images (c.delivered);
        // Gathers the failures as plain pairs, so that one comparison covers which images failed,
        // their codes and their order.
        std::vector<std::pair<FirmwareImage, int>> failures;
        for (const auto& failure : images.getFailures())
        {
            failures.emplace_back ((FirmwareImage) failure.image, failure.loaderResult);
            EXPECT_STREQ (failure.name, FirmwareImages::get ((FirmwareImage) failure.image).displayName);
        }
        EXPECT_EQ (failures, c.failures);

        // Only accepted images count towards the total: 704100 bytes when all three are good,
        // 604097 with Preset left out, and 4096 when only MainInfo arrives.
        int total = 0;
        for (const auto& shippedImage : shippedImages)
        {
            // Looks in the reported failures, which were compared with the expected ones just
            // above, to decide whether this image should be empty or whole.
            const auto failed = std::any_of (failures.begin(), failures.end(),
                                             [&] (const auto& f) { return f.first == shippedImage.image; });
            const auto& block = images.get (shippedImage.image);
            // JUCE compares two empty blocks through a null pointer: an empty one is only asked whether it is.
            if (failed)
                EXPECT_TRUE (block.isEmpty());
            else
                EXPECT_EQ (block, shipped (shippedImage.image).bytes);
            total += failed ? 0 : (int) shippedImage.size;
        }
        EXPECT_EQ (images.getTotalBytes(), total);
    }
}

// Where each system's programs find their shipped images, from the path of
// the executable: the rule is plain path work, so every system's rule is
// checked here.
#include "ResourceBundle.h"

#include <gtest/gtest.h>

namespace
{
using Platform = ResourceBundle::Platform;

TEST (ResourceBundle, EachSystemFindsTheImagesWhereItsInstallationPutsThem)
{
    const struct
    {
        const char* name;
        Platform platform;
        const char* executable;
        const char* directory;
    } cases[] = {
        { "Linux, installed", Platform::linuxAndBsd, "/usr/bin/mivo-updater-cli", "/usr/share/mivo-updater" },
        { "Linux, a build tree", Platform::linuxAndBsd, "/home/u/src/build/plain/bin/mivo-updater",
          "/home/u/src/build/plain/share/mivo-updater" },
        { "Windows, beside the program", Platform::windows, "/c/Program Files/MIVO Updater/mivo-updater.exe",
          "/c/Program Files/MIVO Updater" },
        { "macOS, the window program in its bundle", Platform::macOS,
          "/Applications/MIVO/mivo-updater.app/Contents/MacOS/mivo-updater",
          "/Applications/MIVO/mivo-updater.app/Contents/Resources" },
        { "macOS, a bundle under another name", Platform::macOS,
          "/Applications/MIVO Updater.app/Contents/MacOS/mivo-updater",
          "/Applications/MIVO Updater.app/Contents/Resources" },
        { "macOS, a tool beside the bundle", Platform::macOS, "/Applications/MIVO/mivo-updater-cli",
          "/Applications/MIVO/mivo-updater.app/Contents/Resources" },
        { "macOS, a tool in a folder named MacOS that is no bundle", Platform::macOS,
          "/opt/Contents/MacOS/mivo-device-sim", "/opt/Contents/MacOS/mivo-updater.app/Contents/Resources" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Both paths read the way this system reads them (on Windows, "/x" is
        // the current drive's root), so the rule is checked on every system.
        EXPECT_EQ (ResourceBundle::directoryFor (testCase.platform, juce::File (testCase.executable)).getFullPathName(),
                   juce::File (testCase.directory).getFullPathName());
    }
}
} // namespace

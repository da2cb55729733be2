#include "ResourceBundle.h"

#include "platform/FileSystem.h"

ResourceBundle::ResourceBundle (juce::File dir) : directory (std::move (dir)) {}

ResourceBundle::Platform ResourceBundle::currentPlatform()
{
   #if JUCE_WINDOWS
    return Platform::windows;
   #elif JUCE_MAC
    return Platform::macOS;
   #else
    return Platform::linuxAndBsd;
   #endif
}

juce::File ResourceBundle::directoryFor (Platform platform, const juce::File& executable)
{
    const auto executableDirectory = executable.getParentDirectory();
    switch (platform)
    {
        case Platform::windows:
            return executableDirectory;
        case Platform::macOS:
        {
            // A bundle's executable is <App>.app/Contents/MacOS/<name>.
            const auto contents = executableDirectory.getParentDirectory();
            const bool inBundle = executableDirectory.getFileName() == "MacOS" && contents.getFileName() == "Contents"
                                  && contents.getParentDirectory().hasFileExtension ("app");
            const auto bundle = inBundle ? contents.getParentDirectory()
                                         : executableDirectory.getChildFile (macAppBundleName);
            return bundle.getChildFile ("Contents").getChildFile ("Resources");
        }
        case Platform::linuxAndBsd:
            break;
    }
    return executableDirectory.getSiblingFile ("share").getChildFile ("mivo-updater");
}

juce::File ResourceBundle::defaultDirectory()
{
    // hostApplicationPath, not currentExecutableFile: on Linux the latter is
    // argv[0] as typed, so a program started through PATH would look for its
    // images below the current directory.
    return directoryFor (currentPlatform(), juce::File::getSpecialLocation (juce::File::hostApplicationPath));
}

const ResourceBundle& ResourceBundle::mainBundle()
{
    static const ResourceBundle bundle (defaultDirectory());
    return bundle;
}

juce::File ResourceBundle::pathForResource (const juce::String& name, const juce::String& type) const
{
    const auto path = directory.getChildFile (name + "." + type);

    // Links are not followed: an entry that is there but cannot be followed or
    // opened (a dangling link, a directory, a file without permission) is
    // present and must be reported as unreadable, not as missing.
    if (! platform::entryExists (path.getFullPathName().toStdString()))
        return {};
    return path;
}

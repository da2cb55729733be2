#include "ResourceBundle.h"

#include "platform/FileSystem.h"

ResourceBundle::ResourceBundle (juce::File dir) : directory (std::move (dir)) {}

juce::File ResourceBundle::defaultDirectory()
{
    // hostApplicationPath, not currentExecutableFile: on Linux the latter is
    // argv[0] as typed, so a program started through PATH would look for its
    // images below the current directory.
    const auto executable = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    return executable.getParentDirectory().getSiblingFile ("share").getChildFile ("mivo-updater");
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

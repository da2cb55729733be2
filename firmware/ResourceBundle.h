#pragma once

#include <juce_core/juce_core.h>

// The directory that holds the application's resource files. A resource is
// found by name and type: "Main" of type "BIN" is the file Main.BIN.
class ResourceBundle
{
public:
    explicit ResourceBundle (juce::File directory);

    // The shipped resources: <directory of the running executable>/../share/mivo-updater.
    // The build tree and an installed copy have the same shape, so one rule serves both.
    static const ResourceBundle& mainBundle();
    static juce::File defaultDirectory();

    // The resource's path, or juce::File() when the directory has no entry of
    // that name (a name that exists but cannot be read still has a path).
    juce::File pathForResource (const juce::String& name, const juce::String& type) const;

private:
    juce::File directory;
};

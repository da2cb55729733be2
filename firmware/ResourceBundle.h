#pragma once

#include <juce_core/juce_core.h>

// The directory that holds the application's resource files. A resource is
// found by name and type: "Main" of type "BIN" is the file Main.BIN.
class ResourceBundle
{
public:
    explicit ResourceBundle (juce::File directory);

    // Where each system keeps a program's shipped files.
    enum class Platform
    {
        linuxAndBsd, // <executable's directory>/../share/mivo-updater
        windows,     // beside the executable
        macOS        // the window program's bundle: <App>.app/Contents/Resources
    };

    // The system this program was built for.
    static Platform currentPlatform();

    // The shipped resources of a program whose executable is `executable`.
    // On macOS that is the Resources folder of the bundle the executable is
    // in, or, for a program placed beside the bundle (the command-line tools),
    // that of mivo-updater.app beside it. The build tree and an installed copy
    // have the same shape, so one rule serves both.
    static juce::File directoryFor (Platform platform, const juce::File& executable);

    // The shipped resources of the running program, by the rule above.
    static const ResourceBundle& mainBundle();
    static juce::File defaultDirectory();

    // The window program's bundle on macOS, named after its target.
    static constexpr const char* macAppBundleName = "mivo-updater.app";

    // The resource's path, or juce::File() when the directory has no entry of
    // that name (a name that exists but cannot be read still has a path).
    juce::File pathForResource (const juce::String& name, const juce::String& type) const;

private:
    juce::File directory;
};

#pragma once

#include "platform/testing/ProcessControl.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// Another program started by a test, with its output kept in files. Killed
// on destruction if it is still running.
class Program
{
public:
    // `environment` changes the test's own environment for the program: a
    // value sets the variable, std::nullopt removes it.
    Program (const juce::String& program, const juce::StringArray& arguments = {},
             const std::map<std::string, std::optional<std::string>>& environment = {},
             const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory());
    ~Program();

    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;

    bool started() const { return process.started(); }
    long getPid() const { return process.processId(); }

    // The exit status once the program has ended, or std::nullopt if it has
    // not ended within `limitMs` (a safety net, not a timing check). A program
    // ended by a signal gives 128 + the signal number, as a shell would.
    std::optional<int> waitForExit (int limitMs = 20000);
    bool isRunning();

    juce::String getStdout() const { return stdoutFile.loadFileAsString(); }
    juce::String getStderr() const { return stderrFile.loadFileAsString(); }

    // Runs a short command to its end and returns what it printed.
    static juce::String output (const juce::String& program, const juce::StringArray& arguments);

private:
    juce::TemporaryFile stdoutCapture, stderrCapture;
    juce::File stdoutFile, stderrFile;
    platform::testing::BackgroundProcess process;
};

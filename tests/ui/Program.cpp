/*
 * Runs another program with its output sent to temporary files, and polls it for its end. The
 * constructor turns JUCE types into the process setup and starts it; the output can be read from
 * the files at any time.
 */
#include "Program.h"

namespace
{
platform::testing::BackgroundProcess::Setup setupFor (const juce::String& program, const juce::StringArray& arguments,
                                                     const std::map<std::string, std::optional<std::string>>& environment,
                                                     const juce::File& workingDirectory, const juce::File& stdoutFile,
                                                     const juce::File& stderrFile)
{
    platform::testing::BackgroundProcess::Setup setup;
    // The program's own name comes first, as argv[0] does.
    setup.arguments.push_back (program.toStdString());
    for (const auto& argument : arguments)
        setup.arguments.push_back (argument.toStdString());
    setup.environment = environment;
    setup.workingDirectory = workingDirectory.getFullPathName().toStdString();
    setup.stdoutPath = stdoutFile.getFullPathName().toStdString();
    setup.stderrPath = stderrFile.getFullPathName().toStdString();
    return setup;
}
} // namespace

// The capture files are declared before the process, so their paths are known when it starts, and
// it is gone before they are deleted.
Program::Program (const juce::String& program, const juce::StringArray& arguments,
                  const std::map<std::string, std::optional<std::string>>& environment,
                  const juce::File& workingDirectory)
    : stdoutFile (stdoutCapture.getFile()), stderrFile (stderrCapture.getFile()),
      process (setupFor (program, arguments, environment, workingDirectory, stdoutFile, stderrFile))
{
}

// The process is killed and reaped as it goes.
Program::~Program() = default;

// False also for a program that never started, so waiting for one returns at once.
bool Program::isRunning()
{
    return started() && ! process.exitStatus().has_value();
}

std::optional<int> Program::waitForExit (int limitMs)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (isRunning() && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (10);
    // Asked once more after the loop, so an exit during the last sleep is not missed.
    return process.exitStatus();
}

juce::String Program::output (const juce::String& program, const juce::StringArray& arguments)
{
    Program run (program, arguments);
    // The result is ignored: after the default limit, whatever was printed so far is returned.
    run.waitForExit();
    return run.getStdout();
}

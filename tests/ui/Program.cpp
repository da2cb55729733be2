#include "Program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace
{
std::vector<std::string> mergedEnvironment (const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            entries.push_back (text);
    }
    for (const auto& [name, value] : changes)
        if (value.has_value())
            entries.push_back (name + "=" + *value);
    return entries;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& string : strings)
        pointers.push_back (string.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

Program::Program (const juce::String& program, const juce::StringArray& arguments,
                  const std::map<std::string, std::optional<std::string>>& environment,
                  const juce::File& workingDirectory)
    : stdoutFile (stdoutCapture.getFile()), stderrFile (stderrCapture.getFile())
{
    std::vector<std::string> commandLine { program.toStdString() };
    for (const auto& argument : arguments)
        commandLine.push_back (argument.toStdString());
    auto variables = mergedEnvironment (environment);
    auto argv = pointersTo (commandLine);
    auto envp = pointersTo (variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, stdoutFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, stderrFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np (&actions, workingDirectory.getFullPathName().toRawUTF8());

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

Program::~Program()
{
    if (isRunning())
    {
        kill (pid, SIGKILL);
        waitForExit();
    }
}

bool Program::isRunning()
{
    if (! started() || exitStatus.has_value())
        return false;

    int status = 0;
    if (waitpid (pid, &status, WNOHANG) != pid)
        return true;
    exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return false;
}

std::optional<int> Program::waitForExit (int limitMs)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (isRunning() && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (10);
    return exitStatus;
}

juce::String Program::output (const juce::String& program, const juce::StringArray& arguments)
{
    Program run (program, arguments);
    run.waitForExit();
    return run.getStdout();
}

#include "JUCEHelloWorldApplication.h"

#include "platform/DisplayCheck.h"
#include "platform/TimerResolution.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (const auto problem = platform::findDisplayProblem(); ! problem.empty())
    {
        std::fprintf (stderr, "mivo-updater: %s\n", problem.c_str());
        return 1;
    }
    const platform::FineTimerResolution fineTimers;

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new JUCEHelloWorldApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}

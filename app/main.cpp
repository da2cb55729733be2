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
   #if JUCE_WINDOWS
    // A Windows window program's JUCE reads the command line itself
    // (GetCommandLineW), and has no main (argc, argv).
    juce::ignoreUnused (argc, argv);
    return juce::JUCEApplicationBase::main();
   #else
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
   #endif
}

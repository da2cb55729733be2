#pragma once

#include "platform/testing/ProcessControl.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs a built program as a child process and collects what it printed.
struct ProgramResult
{
    int exitCode = -1; // 128 + signal when a signal ended it
    std::string out, err;
    double seconds = 0.0;

    // Lines of stderr that begin with "ERROR: ", in order.
    std::vector<std::string> errorLines() const;
    // Lines of stderr without the "JUCE v..." banner that JUCE's Debug builds print at start.
    std::vector<std::string> diagnosticLines() const;
};

// Sends `signal` to the program once its stderr contains `trigger` and
// `ready`, when given, says so (asked again and again while the program runs).
struct SignalPlan
{
    std::optional<platform::testing::Signal> signal;
    std::string trigger;
    std::function<bool()> ready = {};
};

ProgramResult runProgram (const std::vector<std::string>& arguments, const SignalPlan& plan = {});

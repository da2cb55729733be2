#pragma once

#include "CommandLineSession.h"

#include <cstdio>
#include <vector>

// One run of mivo-updater-cli over all its units: each unit's ports are
// looked up and its label made once, a port named for two units is refused
// before anything is opened, the units are started in their order and then
// run at once, each on its own thread with its own session (a unit that
// fails, times out or goes away ends only itself; Ctrl-C ends every one, as
// each session's stop query reads the same flag). The images are shared,
// read only. At the end come the closing lines and the run's exit status.
//
// One unit prints what the program always printed: "Firmware update
// completed!" or, with --identify, the identity, on `closingLines`, and a
// progress line on stderr while that is a terminal. Several units draw no
// progress line; each line a unit prints on stderr starts with "LABEL: ", and
// the closing lines are "LABEL: " and the outcome's text, one per unit in
// their order (with --identify the identity's lines, so marked, come first).
// With --json there are no closing lines: each unit's "outcome" event says it.
struct UnitRun
{
    const UpdaterCliOptions& options;
    SharedUnitSettings shared;
    std::FILE* closingLines; // standard output in the program
};

// The exit status of the run.
int runUnits (const UnitRun& run);

// The labels of a run's units, in their order, from the names each unit
// would have alone: with several units a name that more than one has gets
// "#N" appended, N the unit's number from 1 ("mivo-device-sim#2"), and so
// does a name that is like such a label, until no two labels are alike.
std::vector<juce::String> uniqueLabels (const std::vector<juce::String>& names);

// A run's exit status from its units' outcomes: 0 when every one succeeded,
// otherwise the highest status among them (130 cancelled, then 4 a port or
// program not opened, then 1 the device failed).
int exitStatusOfRun (const std::vector<Outcome>& outcomes);

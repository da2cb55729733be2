#pragma once

// SIGINT, SIGTERM and SIGHUP (the terminal has gone), caught: instead of
// ending the program they set a flag that the program's loops read, so that
// it can stop in order. SIGPIPE is
// ignored, so that writing to a peer that has gone fails with EPIPE instead
// of killing the program.
namespace TerminationSignals
{
void install();
bool received();
} // namespace TerminationSignals

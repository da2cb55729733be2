#pragma once

// The ways a user or the system asks a program to stop, caught: instead of
// ending the program they set a flag that the program's loops read, so that
// it can stop in order.
//   POSIX: SIGINT, SIGTERM and SIGHUP (the terminal has gone). SIGPIPE is
//   ignored, so that writing to a peer that has gone fails with EPIPE instead
//   of killing the program.
//   Windows: Ctrl-C, Ctrl-Break, the console window closed, log-off and
//   shut-down. For the last three Windows ends the program once the handler
//   returns, so the handler gives the program a few seconds first.
namespace platform::TerminationSignals
{
void install();
bool received();
} // namespace platform::TerminationSignals

#pragma once

// The exit statuses of the headless programs. One convention holds for both:
// 0 the job is done, 1 it failed for a reason outside the program (the device,
// the ROM file), 2 the command line was wrong (the message and the usage are on
// stderr), 4 a port or a program could not be opened. The man pages list them.
namespace ExitCode
{
enum : int
{
    usageError = 2,
    cannotOpen = 4,

    // mivo-updater-cli
    updated = 0,
    deviceFailed = 1,
    imageFailed = 3,
    cancelled = 130, // 128 + SIGINT, as a shell reports a Ctrl-C

    // mivo-device-sim
    ended = 0,
    romNotWritten = 1
};
}

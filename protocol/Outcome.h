#pragma once

#include "FirmwareImageSet.h"

#include <juce_core/juce_core.h>

// Every way an update, a cable check, an image load or one of the programs
// can end. Each value has one row in the table behind outcomeText() and
// exitStatusOf() (Outcome.cpp): the text the window shows in its box and the
// command line prints, and the exit status of the program that ends with it.
// A value without its row does not compile.
enum class Outcome
{
    // The update and the cable check
    completed,
    supportedDevice, // --identify: the identity printed is the answer
    identityTimedOut,
    updateModeTimedOut,
    eraseTimedOut,
    packetTimedOut,
    finishTimedOut,
    illegalDevice,
    notInUpdateMode, // the unit refused update mode: it must be started in its firmware update mode
    transferError,   // any other refusal, or answers that lost their rhythm
    deviceDisconnected,
    cancelled,

    // The images: one of the image loader's failures (its text names the
    // image), or "Execute" with an image that failed
    imageMissing,
    imageUnreadable,
    imageInvalid,
    imagesNotLoaded,

    // Ports and programs
    inputPortFailed,
    outputPortFailed,
    deviceProgramFailed,
    portsListed,
    usageError, // the text is what the option table found wrong
    logNotOpened, // mivo-updater-cli --log: the transcript's file (a usage-style error)
    historyShown,      // mivo-updater-cli --history printed the history
    historyUnreadable, // mivo-updater-cli --history: the history file is there but cannot be read
    portNamedTwice, // mivo-updater-cli: two units on one port (a usage-style error)

    // mivo-device-sim
    simulatorEnded,
    romNotWritten,
    virtualPortsUnavailable,
    virtualPortsRefused,
    rawDeviceRefused,

    count // not an outcome: the number of values above
};

// The text of `outcome`; "%1", "%2"... stand for `details` in order (an
// image's name, a file, a port). Empty for the ways out that have no text of
// their own (completed --identify, --list, a usage error, the simulator's end).
juce::String outcomeText (Outcome outcome, const juce::StringArray& details = {});

// The exit status of a headless program that ends with `outcome`.
int exitStatusOf (Outcome outcome);

// Whether an update or a cable check that ended with `outcome` did what it
// was run for: completed, or a supported unit answered (--identify).
bool succeeded (Outcome outcome);

// The title of every failure's box, and the word before every error line
// of the command line.
juce::String errorBoxTitle();

// What the user is told to do after an update that left the unit without
// complete firmware (SysExUpdater::leftFirmwareIncomplete): the window's
// panel and the command line say it after the outcome's own text.
juce::String incompleteFirmwareAdvice();

// The image loader's result codes (MyMacUtility::Result) become outcomes here
// and nowhere else: loaded has none.
Outcome outcomeOfImageLoad (int loaderResult);

// "Invalid Main file.": the text of one failed image.
juce::String describeImageFailure (const ImageFailure& failure);
// The text of each image that failed, in load order.
juce::StringArray describeImageFailures (const FirmwareImageSet& images);

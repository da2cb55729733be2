#pragma once

#include "SysExUpdater.h"

#include <chrono>
#include <cstdio>
#include <mutex>

// The update as mivo-updater-cli shows it while it runs; the program prints
// the outcome the engine returns once the update thread has ended.
// While the update runs: a progress line that redraws itself when `progress`
// is on (stderr is a terminal), and one line per exchange when `verbose` is on;
// otherwise nothing. Each --verbose line starts with `linePrefix` (a unit's
// label when several units share the stream).
class ConsoleUpdateReport : public UpdateListener
{
public:
    ConsoleUpdateReport (std::FILE* stream, bool progress, bool verbose, const juce::String& linePrefix = {});

    void showError (Outcome failure) override;
    void showCompleted (Outcome completion) override;
    void progressChanged (int writtenBytes, int totalBytes) override;
    void updateEnded() override;
    void exchangeCompleted (const ExchangeRecord& record) override;
    void answersOutOfStep (AnswerRhythm rhythm) override;
    void sleepNotHeldOff (const juce::String& why) override;

    // Why the answers lost their rhythm, for the closing report; empty if they kept it.
    juce::String getRhythmProblem() const;

private:
    void drawProgress();
    void clearProgress();

    std::FILE* const stream;
    const bool showsProgress;
    const bool verbose;
    const juce::String linePrefix;
    const std::chrono::steady_clock::time_point started;

    mutable std::mutex lock;
    juce::String rhythmProblem;
    int written = 0, total = 0;
    bool progressShown = false;
};

// One line of the --verbose transcript, e.g.
// "code packet 0x0DF000, 4096 bytes, attempt 1: status 0, 1.2 ms".
juce::String describeExchange (const ExchangeRecord& record);

// What --identify prints about the unit that answered, e.g.
// "Identity: 4B 37 02 00 (device table entry 1)\nSoftware revision: 01 01 00 00\n".
juce::String describeIdentityReply (const IdentityReply& reply);

// The redrawn progress line: bar, percentage, written/total bytes and rate.
juce::String formatProgressLine (int writtenBytes, int totalBytes, double seconds);

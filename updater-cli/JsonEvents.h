#pragma once

#include "MessageTranscript.h"
#include "SysExUpdater.h"

#include <cstdio>
#include <mutex>

// --json: JSON Lines on standard output, one object per event, flushed as it
// is written. Every object begins with the same four fields:
//   {"schema":1,"t_ms":12.345,"unit":"mivo-device-sim","event":"..."}
// the schema's version (raised when a field changes its meaning or goes), the
// milliseconds since the program started, the unit's label (as in --log) and
// the event; then the event's own fields (see the manual page). Any thread
// may write; the objects of all units share the stream and the clock.
class JsonLines
{
public:
    static constexpr int schemaVersion = 1;

    JsonLines (std::FILE* stream, const RunClock& clock);

    // One object: the common fields, then `fields` in their order.
    void write (const juce::String& unit, const char* event, const juce::NamedValueSet& fields = {});

private:
    std::mutex lock;
    std::FILE* const stream;
    const RunClock& clock;
};

// One unit's events as objects: those the engine reports (the identity that
// answered, each erase, each acknowledged packet, each re-send), and the
// start and the outcome, which the program reports.
class UnitJsonEvents : public UpdateListener
{
public:
    UnitJsonEvents (JsonLines& lines, const juce::String& label);

    // "unit_started", with "run": "update" or "identify".
    void unitStarted (bool identifyOnly);
    // "outcome": the Outcome table's message, the exit status, whether the
    // unit was left without complete firmware, the milliseconds since
    // unitStarted(), and for a port that would not open, who holds it
    // ("port_refusal", when the system says).
    void outcome (Outcome ending, bool firmwareIncomplete, const juce::String& portRefusal);

    // The outcome is reported once the program knows it, not here.
    void showError (Outcome) override {}
    void showCompleted (Outcome) override {}
    void updateEnded() override {}
    void progressChanged (int writtenBytes, int totalBytes) override;
    void identityAnswered (const IdentityReply& reply) override;
    void regionErased (unsigned int address, unsigned int size) override;
    void packetResent (const PacketResend& resend) override;

private:
    JsonLines& lines;
    const juce::String label;
    RunClock sinceStart;
};

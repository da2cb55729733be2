#pragma once

#include "SysExUpdater.h"

#include <functional>
#include <mutex>
#include <vector>

// Records what the engine reports, as the window or the command line would see it.
class RecordingListener : public UpdateListener
{
public:
    struct Box
    {
        bool isError;
        juce::String message;
    };

    void showError (Outcome failure) override
    {
        heard ("showError");
        add ({ true, outcomeText (failure) });
    }
    void showCompleted (Outcome completion) override
    {
        heard ("showCompleted");
        add ({ false, outcomeText (completion) });
    }

    void progressChanged (int written, int total) override
    {
        heard ("progressChanged");
        {
            const std::lock_guard<std::mutex> lock (mutex);
            progress.emplace_back (written, total);
        }
        if (onProgress)
            onProgress (written);
    }

    void updateEnded() override
    {
        heard ("updateEnded");
        const std::lock_guard<std::mutex> lock (mutex);
        ++endedCount;
    }

    void answersOutOfStep (AnswerRhythm rhythm) override
    {
        heard ("answersOutOfStep");
        const std::lock_guard<std::mutex> lock (mutex);
        rhythmProblems.push_back (rhythm);
    }

    void identityAnswered (const IdentityReply& reply) override
    {
        heard ("identityAnswered");
        addEvent ("identity entry " + juce::String (reply.tableEntry));
    }

    void regionErased (unsigned int address, unsigned int size) override
    {
        heard ("regionErased");
        addEvent ("erased " + juce::String::toHexString ((int) address) + ", " + juce::String (size) + " bytes");
    }

    void packetResent (const PacketResend& resend) override
    {
        heard ("packetResent");
        addEvent ("resent " + juce::String::toHexString ((int) resend.address) + " attempt "
                  + juce::String (resend.attempt)
                  + (resend.reason == ResendReason::noReply ? " (no reply)" : " (answers may run behind)"));
    }

    void exchangeCompleted (const ExchangeRecord& record) override
    {
        heard (record.stopped ? "exchangeCompleted (stopped)" : "exchangeCompleted");
    }
    void sleepNotHeldOff (const juce::String&) override { heard ("sleepNotHeldOff"); }

    // The identity, erase and re-send events, in order, in words.
    std::vector<juce::String> getEvents() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return events;
    }

    std::vector<AnswerRhythm> getRhythmProblems() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return rhythmProblems;
    }

    std::vector<Box> getBoxes() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return boxes;
    }

    std::vector<std::pair<int, int>> getProgress() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return progress;
    }

    int getEndedCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return endedCount;
    }

    // Called on the update thread after each acknowledged packet; set before the update runs.
    std::function<void (int writtenBytes)> onProgress;
    // Called on the update thread as each box is shown; set before the update runs.
    std::function<void()> onBox;
    // Called on the update thread first thing in every call the listener
    // gets, with the call's name ("exchangeCompleted (stopped)" for the record
    // of an exchange that a stop ended); set before the update runs.
    std::function<void (const char* call)> onCall;

private:
    void heard (const char* call)
    {
        if (onCall)
            onCall (call);
    }

    void add (Box box)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            boxes.push_back (std::move (box));
        }
        if (onBox)
            onBox();
    }

    void addEvent (const juce::String& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (event);
    }

    mutable std::mutex mutex;
    std::vector<Box> boxes;
    std::vector<juce::String> events;
    std::vector<std::pair<int, int>> progress;
    std::vector<AnswerRhythm> rhythmProblems;
    int endedCount = 0;
};

inline juce::MidiMessage sysEx (std::initializer_list<int> payload)
{
    std::vector<juce::uint8> bytes;
    for (auto b : payload)
        bytes.push_back ((juce::uint8) b);
    return juce::MidiMessage::createSysExMessage (bytes.data(), (int) bytes.size());
}

// A raw message as it came off the wire, F0 and F7 included (or not: a test
// may hand the handler something malformed).
inline juce::MidiMessage rawMessage (std::initializer_list<int> bytes)
{
    std::vector<juce::uint8> raw;
    for (auto b : bytes)
        raw.push_back ((juce::uint8) b);
    return juce::MidiMessage (raw.data(), (int) raw.size());
}

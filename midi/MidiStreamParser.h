#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

// Turns a raw MIDI 1.0 byte stream into complete messages, as a receiver on a
// MIDI cable does:
// - SysEx runs from F0 to F7 and is delivered whole, F0 and F7 included;
// - real-time bytes (F8..FF) may stand anywhere, inside a SysEx too, and are
//   messages of their own that disturb nothing around them;
// - any other status byte ends an unfinished SysEx, which is dropped, and an
//   unfinished channel or system common message, which is dropped too;
// - channel messages may use running status; system common messages and SysEx
//   cancel it;
// - data bytes that belong to no message, and a lone F7, are ignored.
// Bytes may be fed in pieces of any size; a message split across two calls
// is delivered when its last byte arrives.
class MidiStreamParser
{
public:
    using MessageHandler = std::function<void (const juce::MidiMessage&)>;

    // A SysEx longer than this (F0 and F7 included) is dropped whole, so that
    // a peer that never sends F7 cannot make the parser grow without bound.
    static constexpr size_t defaultMaxSysExSize = 1 << 20;

    explicit MidiStreamParser (size_t maxSysExSize = defaultMaxSysExSize);

    void feed (const juce::uint8* bytes, size_t count, const MessageHandler& handler);

    // Bytes of an unfinished SysEx held now; never more than the limit, however
    // long the SysEx runs.
    size_t getBufferedSysExSize() const { return sysEx.size(); }

private:
    void handleStatusByte (juce::uint8 status, const MessageHandler& handler);
    void handleDataByte (juce::uint8 data, const MessageHandler& handler);
    void startMessage (juce::uint8 status, int dataBytesNeeded);
    void deliverPending (const MessageHandler& handler);

    const size_t maxSysExSize;

    bool inSysEx = false;
    bool sysExOverflowed = false;
    std::vector<juce::uint8> sysEx;

    juce::uint8 runningStatus = 0; // 0: none
    juce::uint8 pending[3] {};
    int pendingSize = 0;
    int pendingNeeded = -1; // data bytes still missing; -1 when no message is open
};

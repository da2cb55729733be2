#pragma once

#include <chrono>

// Every number that decides how long the engine waits and how often it tries.
// The product uses the defaults; tests build the engine with other values, to
// reach time-outs fast or to show what each one decides.
//
// Time limits: each exchange may last its limit in milliseconds plus the time
// its message needs to cross the slowest MIDI link, a 31,250-baud DIN cable
// (10 bits a byte, F0 and F7 included), measured on a steady clock. A device
// that answers is never hurried by the allowance; only one that stays silent
// is declared timed out later.
//
// The rest serve the matching of answers that carry no reference to their
// message (ARCHITECTURE.md, "Answers without a reference").
struct UpdateLimits
{
    using Duration = std::chrono::steady_clock::duration;

    static constexpr int productCommandLimitMs = 30000;     // 30 s per command
    static constexpr int productPacketLimitMs = 1000;       // 1 s per packet attempt
    static constexpr double productWireMsPerByte = 0.32;    // 31,250 baud

    int commandLimitMs = productCommandLimitMs;
    int packetLimitMs = productPacketLimitMs;
    double wireMsPerByte = productWireMsPerByte;

    // The least time the engine listens for a repeated answer after the
    // first answer of each kind it checks for repeats. A copy that the
    // computer was too busy to take in time would end the update, so even a
    // link with a round trip of 1 ms is given this long.
    static constexpr double productEchoListenFloorMs = 10.0;
    double echoListenFloorMs = productEchoListenFloorMs;

    // How often one code packet is sent before its time-out ends the update.
    // A packet the unit ignored as spoilt, or whose answer was lost, is sent
    // again: seven sends ride out several losses in a row on a poor link,
    // and still tell a dead link within 20 s (17.5 s for a full packet on a
    // DIN cable).
    static constexpr int productPacketAttempts = 7;
    int packetAttempts = productPacketAttempts;

    // The most time the engine listens for a repeated answer. The listening
    // follows the enter-update-mode round trip, which a slow unit makes long;
    // but a copy follows its original only by the answer's own time on the
    // wire (2.2 ms on a DIN cable) and by however long a busy computer takes
    // to hand it on, never this long.
    static constexpr double productLongestEchoListenMs = 50.0;
    double longestEchoListenMs = productLongestEchoListenMs;

    // In how many exchanges replies must have gone missing for the answers
    // to count as running behind, which ends the update. One missing reply
    // may be a reply lost on the way: the last packet is then sent once more
    // before the finish, and a second missing reply shows the lag of a link
    // that holds each answer until the next message reaches the unit (with
    // which a packet the unit ignored may have been taken as answered).
    static constexpr int productMissingReplyExchangesForRanBehind = 2;
    int missingReplyExchangesForRanBehind = productMissingReplyExchangesForRanBehind;

    // After a packet was sent more than once, how many packet limits pass
    // without any further reply before a reply still missing is written
    // off. The copies went out a limit apart, so their replies come about a
    // limit apart: twice that leaves room for one that comes late, which
    // would otherwise be taken for the next packet's answer.
    static constexpr int productWriteOffAfterQuietPacketLimits = 2;
    int writeOffAfterQuietPacketLimits = productWriteOffAfterQuietPacketLimits;

    // The whole time one exchange with a limit of `limitMs` may take for a
    // payload of `payloadLength` bytes.
    std::chrono::microseconds exchangeLimit (int limitMs, int payloadLength) const;
    Duration echoListenFloor() const { return asDuration (echoListenFloorMs); }
    Duration longestEchoListen() const { return asDuration (longestEchoListenMs); }

private:
    static Duration asDuration (double milliseconds)
    {
        return std::chrono::duration_cast<Duration> (std::chrono::duration<double, std::milli> (milliseconds));
    }
};

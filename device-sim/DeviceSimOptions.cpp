#include "DeviceSimOptions.h"

#include "DeviceModels.h"
#include "OptionTable.h"
#include "Outcome.h"
#include "QuotedArgument.h"

#include <cerrno>
#include <cstdlib>

namespace
{
using Mode = DeviceSimOptions::Mode;

// A decimal or 0x-prefixed hexadecimal integer within [minimum, maximum].
bool parseInteger (const std::string& text, juce::int64 minimum, juce::int64 maximum, juce::int64& value)
{
    // The size test leaves a bare "0x" to the decimal branch, where strtoll stops at the 'x' and
    // the text is refused below. "0x1F" is read from "1F" in base 16 and gives 31; "010" is
    // decimal 10, since octal is not recognised.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (isHex ? 2 : 0);
    // Without this test an empty text would pass as 0: strtoll converts nothing and leaves `end`
    // on the terminator, which looks like a fully read number.
    if (*digits == '\0')
        return false;

    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long long parsed = std::strtoll (digits, &end, isHex ? 16 : 10);
    // A character left over at `end` refuses texts such as "12abc". The range is compared in 64
    // bits, before a caller narrows the value to int or uint32.
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;

    value = parsed;
    return true;
}

// "all", "identity", "update-mode", "erase", "erase@ADDRESS", "packet",
// "packet@INDEX" or "finish".
bool parseCommandMatch (const std::string& text, CommandMatch& match)
{
    // Without '@', `at` is npos and substr (0, npos) yields the whole text as the name.
    // "erase@0x1000" splits into "erase" and 4096.
    const auto at = text.find ('@');
    const auto name = text.substr (0, at);
    const bool hasArgument = at != std::string::npos;
    juce::int64 argument = 0;

    // The upper bound admits a full 32-bit erase address. A '@' with nothing after it is refused
    // here, because parseInteger rejects an empty text.
    if (hasArgument && ! parseInteger (text.substr (at + 1), 0, 0xFFFFFFFF, argument))
        return false;

    // The two names that accept an argument come first; the branch after them then refuses one on
    // the rest, so "finish@3" fails although "finish" is valid. A packet index is an int, so
    // larger arguments are clamped: packet@0xFFFFFFFF becomes index 2147483647 instead of wrapping
    // to a negative one.
    if (name == "erase")
        match = hasArgument ? CommandMatch::eraseOf ((juce::uint32) argument) : CommandMatch::commandsOf (CommandKind::erase);
    else if (name == "packet")
        match = hasArgument ? CommandMatch::packet ((int) juce::jmin (argument, (juce::int64) 0x7FFFFFFF))
                            : CommandMatch::commandsOf (CommandKind::codePacket);
    else if (hasArgument)
        return false;
    else if (name == "all")
        match = CommandMatch::everyCommand();
    else if (name == "identity")
        match = CommandMatch::commandsOf (CommandKind::identityRequest);
    else if (name == "update-mode")
        match = CommandMatch::commandsOf (CommandKind::enterUpdateMode);
    else if (name == "finish")
        match = CommandMatch::commandsOf (CommandKind::finish);
    else
        return false;
    return true;
}

// "P" or "P:N": the first N sends (default 1) of packet P go unanswered.
bool parseDroppedReplies (const std::string& text, DroppedReplies& dropped)
{
    // "7:3" gives packet 7 and 3 sends; "7" alone keeps the preset 1. "7:" and "7:0" are both
    // refused, since the count after a colon must be a number from 1.
    const auto colon = text.find (':');
    juce::int64 packet = 0, attempts = 1;
    if (! parseInteger (text.substr (0, colon), 0, 0x7FFFFFFF, packet))
        return false;
    if (colon != std::string::npos && ! parseInteger (text.substr (colon + 1), 1, 0x7FFFFFFF, attempts))
        return false;

    // Written only once both numbers are valid, so a refused text changes nothing in `dropped`.
    dropped.packetIndex = (int) packet;
    dropped.attempts = (int) attempts;
    return true;
}

// The options as read so far, and what the combination check needs besides.
struct SimReading
{
    // Must stay declared before `modes`, which binds a reference to options.mode. ModeChoice
    // cannot be copied, so neither can a SimReading, and that reference cannot end up pointing
    // into another object.
    DeviceSimOptions options;
    ModeChoice<Mode> modes { options.mode };
    bool statusGiven = false, statusTargetGiven = false;
};

// The bounds must fit in an int, because the checked value is cast to one. The action keeps a
// reference to `destination`, which has to outlive it. When the option is repeated, the last value
// wins.
OptionAction storeInteger (juce::int64 minimum, juce::int64 maximum, int& destination)
{
    return [minimum, maximum, &destination] (const OptionUse& use) -> juce::String {
        juce::int64 value = 0;
        if (! parseInteger (use.value, minimum, maximum, value))
            return juce::String (use.name) + " takes a number from " + juce::String (minimum) + " to "
                   + juce::String (maximum) + ", not " + quotedArgument (use.value);
        destination = (int) value;
        return {};
    };
}

OptionAction storeCommandMatch (CommandMatch& match)
{
    // `match` is captured by reference and replaced on each successful use, so a repeated option
    // keeps only its last command and does not build a list.
    return [&match] (const OptionUse& use) -> juce::String {
        if (! parseCommandMatch (use.value, match))
            return juce::String (use.name) + ": unknown command " + quotedArgument (use.value);
        return {};
    };
}

// Runs `action`, then notes that the option was given.
OptionAction noting (bool& given, OptionAction action)
{
    return [&given, action] (const OptionUse& use) {
        // Set before the action runs, so it records that the option appeared, not that its value
        // was good. A bad value ends the reading anyway, and the combination check is then
        // skipped.
        given = true;
        return action (use);
    };
}

juce::String addDroppedReplies (const OptionUse& use, std::vector<DroppedReplies>& list)
{
    DroppedReplies dropped;
    if (! parseDroppedReplies (use.value, dropped))
        return "--drop-replies takes PACKET or PACKET:SENDS, not " + quotedArgument (use.value);
    // Appends, unlike the storing actions, which is what lets --drop-replies be repeated. Entries
    // keep their command-line order and duplicates stay.
    list.push_back (dropped);
    return {};
}

juce::String addIgnoredPacket (const OptionUse& use, std::vector<int>& list)
{
    // Parsed into 64 bits first; the bound 0x7FFFFFFF makes the later cast to int lossless.
    juce::int64 packet = 0;
    if (! parseInteger (use.value, 0, 0x7FFFFFFF, packet))
        return "--ignore-packet takes a packet number from 0, not " + quotedArgument (use.value);
    list.push_back ((int) packet);
    return {};
}

OptionTable optionTable (SimReading& reading)
{
    using namespace OptionActions;
    auto& options = reading.options;
    auto& config = options.config;

    return OptionTable ({
        { { "--stdio" }, OptionValue::none, "",
          "speak a raw MIDI 1.0 byte stream on stdin/stdout, e.g.\n"
          "mivo-updater-cli --device-cmd mivo-device-sim --stdio\n"
          "Ends when stdin is closed.",
          reading.modes.chooses (Mode::standardStreams) },
        { { "--virtual" }, OptionValue::optional, "[NAME]",
          "create a virtual MIDI input and output port named NAME\n"
          "(default \"MIVO K7r Simulator\") where the system allows\n"
          "it. Ends on Ctrl-C.",
          [&] (const OptionUse& use) {
              if (use.hasValue)
                  options.virtualName = juce::String (use.value);
              return reading.modes.choose (Mode::virtualPorts);
          } },
        { { "--raw" }, OptionValue::required, "DEVICE",
          "be the unit at the far end of a MIDI port: speak on the\n"
          "raw MIDI device DEVICE (Linux: hw:CARD,DEVICE[,SUBDEVICE],\n"
          "such as a virtual card's or a USB gadget's). Ends on Ctrl-C.",
          [&] (const OptionUse& use) {
              options.rawDevice = juce::String (use.value);
              return reading.modes.choose (Mode::rawDevice);
          } },
        { { "--device-id" }, OptionValue::required, "N",
          "be a unit whose owner set its SysEx device ID to N\n"
          "(0..127, or 0x00..0x7F): every reply carries N in its\n"
          "byte 2 (by default status replies carry 00, the\n"
          "identity reply 7F)",
          storeInteger (0, 127, config.deviceId) },
        OptionRow::text ("\nFaults:"),
        { { "--identity" }, OptionValue::required, "N",
          "answer the identity request with device-table entry N\n"
          "(0 or 1, default 0); any other N gives a foreign identity",
          storeInteger (-1, 127, config.identityEntry) },
        { { "--foreign-identity" }, OptionValue::none, "",
          "an identity in no device table (\"" + outcomeText (Outcome::illegalDevice).toStdString() + "\")",
          [&] (const OptionUse&) {
              config.identityEntry = -1;
              return juce::String();
          } },
        { { "--status" }, OptionValue::required, "S",
          "answer CMD with status S (0..255) instead of its own\n"
          "reply; a non-zero S refuses the command. A status of\n"
          "128 or more is no MIDI data byte and cannot cross a\n"
          "MIDI 1.0 wire inside a SysEx: 247 (F7) ends the SysEx\n"
          "early and 255 (FF) is a real-time message of its own, so\n"
          "the updater reads either as a status of 247; any other\n"
          "status from 128 up cuts the reply, which is then lost.",
          noting (reading.statusGiven, storeInteger (0, 255, config.injectedStatus)), "--status S --on CMD" },
        { { "--on" }, OptionValue::required, "CMD", "",
          noting (reading.statusTargetGiven, storeCommandMatch (config.injectedStatusFor)) },
        { { "--silent" }, OptionValue::required, "CMD", "never answer CMD (it is still carried out)",
          storeCommandMatch (config.silentFor) },
        { { "--late" }, OptionValue::required, "CMD", "hold CMD's reply back until the next message arrives",
          storeCommandMatch (config.lateFor) },
        { { "--double" }, OptionValue::required, "CMD",
          "send CMD's reply twice, the copy right after it, as a\n"
          "MIDI path that echoes what it forwards",
          storeCommandMatch (config.doubledFor) },
        { { "--ignore-packet" }, OptionValue::required, "P",
          "ignore the first send of code packet P, as a spoilt\n"
          "packet: not written, not answered; may be repeated",
          [&] (const OptionUse& use) { return addIgnoredPacket (use, config.ignoredPackets); } },
        { { "--drop-replies" }, OptionValue::required, "P[:N]",
          "leave the first N sends (default 1) of code packet P\n"
          "unanswered; packets count from 0; may be repeated",
          [&] (const OptionUse& use) { return addDroppedReplies (use, config.droppedReplies); } },
        { { "--reply-delay" }, OptionValue::required, "MS", "send each reply MS milliseconds late",
          storeInteger (0, 3600000, config.replyDelayMs) },
        { { "--noise" }, OptionValue::none, "",
          "send unrelated MIDI (notes, clock, other SysEx) before\n"
          "each reply",
          setTrue (config.unrelatedMidi) },
        { { "--baud" }, OptionValue::required, "RATE",
          "pace both directions as a MIDI cable of RATE baud would,\n"
          "10 bits a byte (31250 for a DIN MIDI cable)",
          storeInteger (1, 100000000, config.baud) },
        { { "--exit-after-packets" }, OptionValue::required, "N",
          "exit, closing its streams, when the N-th code packet\n"
          "arrives (re-sends count), without answering it",
          storeInteger (1, 0x7FFFFFFF, options.exitAfterPackets) },
        { { "--exit-after-finish" }, OptionValue::none, "",
          "exit right after answering the finish command, as a\n"
          "unit that restarts into its new firmware",
          setTrue (options.exitAfterFinish) },
        OptionRow::text ("  CMD is one of: all, identity, update-mode, erase, erase@ADDRESS, packet,\n"
                         "  packet@INDEX (from 0), finish."),
        OptionRow::text ("\nOutput:"),
        { { "--rom-out" }, OptionValue::required, "FILE",
          "once the finish command is accepted, write the whole\n"
          "ROM (0xE0000 bytes) to FILE, before answering it",
          storeValue (options.romOutFile) },
        { { "--log" }, OptionValue::none, "", "print every message received, and the reply, on stderr",
          setTrue (options.log) },
        { { "--help", "-h" }, OptionValue::none, "", "", reading.modes.chooses (Mode::help) },
        { { "--version" }, OptionValue::none, "", "", reading.modes.chooses (Mode::version) },
    }, 25);
}

// Checks that the options fit together once all of them have been read.
juce::String checkCombination (const SimReading& reading)
{
    if (reading.modes.getCount() != 1)
        return reading.modes.getCount() == 0 ? "give --stdio, --virtual or --raw"
                                              : "--stdio, --virtual, --raw, --help and --version exclude each other";
    if (reading.statusGiven != reading.statusTargetGiven)
        return "--status and --on go together";
    return {};
}
} // namespace

juce::String parseDeviceSimOptions (const std::vector<std::string>& arguments, DeviceSimOptions& options)
{
    SimReading reading;
    auto problem = optionTable (reading).read (arguments);
    // After a failed read, options behind the failing one were never seen, so the mode count and
    // the flags could yield a misleading second complaint. The first problem is the one reported.
    if (problem.isEmpty())
        problem = checkCombination (reading);
    // Copied even when there is a problem, so the caller then holds the options read up to that
    // point and must look at the returned text before relying on them.
    options = reading.options;
    return problem;
}

juce::String wireNoteForStatus (int status)
{
    // Values up to 127 are MIDI data bytes and need no note.
    if (status < 0x80)
        return {};
    // For example, 247 and 255 get this text, while 200 falls through to the one below, where the
    // reply is lost altogether.
    if (status == 0xF7 || status == 0xFF)
        return "status " + juce::String (status)
               + " cannot cross a MIDI 1.0 wire inside a SysEx: the updater reads a status of 247";
    return "status " + juce::String (status)
           + " cannot cross a MIDI 1.0 wire inside a SysEx: the status byte cuts the reply, which is lost";
}

juce::String deviceSimUsage()
{
    // Exists only because the table needs fields to bind its actions to; the usage text does not
    // depend on what was given on the command line.
    SimReading unused;
    return "Usage:\n"
           "  mivo-device-sim --stdio [options]\n"
           "  mivo-device-sim --virtual [NAME] [options]\n"
           "  mivo-device-sim --help | --version\n"
           "\n"
           "A simulated "
           + juce::String (DeviceModels::getProduct().name)
           + ": it answers the identity request, takes\n"
             "the update commands and keeps a ROM image, for trying the updater without\n"
             "hardware.\n"
             "\n"
           + optionTable (unused).describe()
           + "\n"
             "Exit status: 0 when the updater closed the stream (or on Ctrl-C); 1 when the\n"
             "ROM file could not be written; 2 usage error; 4 when the ports cannot be made.\n";
}

/*
 * Turns the command line into a DeviceSimOptions and supplies the texts that go with it: the usage
 * and a note on statuses a MIDI wire cannot carry. parseDeviceSimOptions() walks the arguments
 * once through an ArgumentReader, whose take functions consume an option's value and pass it to
 * the small parsers above them. Problems travel as strings, where an empty one means success, and
 * the first problem ends the parse. Rules that span several options are checked only after the
 * last argument has been read.
 */
#include "DeviceSimOptions.h"

#include "QuotedArgument.h"

#include <cerrno>
#include <cstdlib>

namespace
{
using Mode = DeviceSimOptions::Mode;

// A decimal or 0x-prefixed hexadecimal integer within [minimum, maximum].
bool parseInteger (const std::string& text, juce::int64 minimum, juce::int64 maximum, juce::int64& value)
{
    // The prefix counts only when something follows it. A bare "0x" is read as decimal: strtoll
    // takes the 0, stops at the x, and the check for leftover text rejects it.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (isHex ? 2 : 0);
    // For an empty text strtoll returns 0 with `end` at the terminator, which would pass the
    // checks below as a valid 0.
    if (*digits == '\0')
        return false;

    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    const long long parsed = std::strtoll (digits, &end, isHex ? 16 : 10);
    // The whole text must be used up: "12ms" stops at the m and is refused. The range check comes
    // last and includes both limits.
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;

    // Written only on success, so a caller's default survives a failed parse.
    value = parsed;
    return true;
}

// "all", "identity", "update-mode", "erase", "erase@ADDRESS", "packet",
// "packet@INDEX" or "finish".
bool parseCommandMatch (const std::string& text, CommandMatch& match)
{
    // Without an "@", find() gives npos and substr (0, npos) is the whole text, so plain names
    // need no case of their own.
    const auto at = text.find ('@');
    const auto name = text.substr (0, at);
    const bool hasArgument = at != std::string::npos;
    juce::int64 argument = 0;

    // An "@" with nothing after it fails here, because the empty text is no integer.
    // "erase@0x0DF000" gives 913408. The upper limit is the largest 32-bit value, so the cast to
    // uint32 for an erase address loses nothing.
    if (hasArgument && ! parseInteger (text.substr (at + 1), 0, 0xFFFFFFFF, argument))
        return false;

    // The two names that may carry an argument come first. The hasArgument test after them then
    // refuses the rest, such as "all@1", so the later branches need not look at the argument. A
    // packet index is capped at 2147483647 before its cast to int; 4294967295 would otherwise turn
    // negative.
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
    // "3:2" gives packet 3 and two sends. For "3" there is no colon, substr() returns the whole
    // text and `attempts` keeps its 1.
    const auto colon = text.find (':');
    juce::int64 packet = 0, attempts = 1;
    if (! parseInteger (text.substr (0, colon), 0, 0x7FFFFFFF, packet))
        return false;
    // A colon commits the user to a count of at least 1, so both "3:" and "3:0" are refused.
    if (colon != std::string::npos && ! parseInteger (text.substr (colon + 1), 1, 0x7FFFFFFF, attempts))
        return false;

    // Both casts are lossless, since the parser capped each number at the largest int. Nothing is
    // stored unless both parts are good.
    dropped.packetIndex = (int) packet;
    dropped.attempts = (int) attempts;
    return true;
}

// A cursor over the argument list, which it refers to and does not copy, so the list must outlive
// the reader. next() does not check for the end; callers test atEnd() or nextIsValue() first.
class ArgumentReader
{
public:
    explicit ArgumentReader (const std::vector<std::string>& argumentsToRead) : arguments (argumentsToRead) {}

    bool atEnd() const { return position >= arguments.size(); }
    const std::string& next() { return arguments[position++]; }
    // Lets an option take an optional value. Searching backwards from position 0 can match only at
    // the very start, so this tests for a leading "--": in "--virtual --log" the second word stays
    // an option.
    bool nextIsValue() const { return ! atEnd() && arguments[position].rfind ("--", 0) != 0; }

    // The value after the option just read, or a problem.
    juce::String takeValue (const std::string& option, std::string& value)
    {
        // Only a missing argument is a problem. The value is not tested for a leading dash, so the
        // -1 of "--identity -1" gets through to the integer parser.
        if (atEnd())
            return juce::String (option) + " needs a value";
        value = next();
        return {};
    }

    // Both limits must fit an int, as those of the callers below do, because the result is
    // narrowed at the end. The destination keeps its default when there is a problem.
    juce::String takeInteger (const std::string& option, juce::int64 minimum, juce::int64 maximum, int& destination)
    {
        std::string text;
        // A missing value is reported as such and not as a bad number, which is what parsing the
        // empty text would make of it.
        if (auto problem = takeValue (option, text); problem.isNotEmpty())
            return problem;

        juce::int64 value = 0;
        if (! parseInteger (text, minimum, maximum, value))
            return juce::String (option) + " takes a number from " + juce::String (minimum) + " to "
                   + juce::String (maximum) + ", not " + quotedArgument (text);
        destination = (int) value;
        return {};
    }

    juce::String takeCommandMatch (const std::string& option, CommandMatch& match)
    {
        std::string text;
        if (auto problem = takeValue (option, text); problem.isNotEmpty())
            return problem;
        // The parser only says yes or no; the option's name is added here, so that options sharing
        // this syntax, such as --silent and --late, can be told apart in the message.
        if (! parseCommandMatch (text, match))
            return juce::String (option) + ": unknown command " + quotedArgument (text);
        return {};
    }

private:
    const std::vector<std::string>& arguments;
    size_t position = 0;
};
} // namespace

juce::String parseDeviceSimOptions (const std::vector<std::string>& arguments, DeviceSimOptions& options)
{
    // Starts from the defaults, so nothing the caller left in `options` can influence the result.
    options = {};
    ArgumentReader reader (arguments);
    // A count and not a flag, so that one check at the end catches both no mode and more than one.
    // Repeating the same mode counts as well: "--stdio --stdio" gives 2 and is refused.
    int modeCount = 0;
    bool statusGiven = false, statusTargetGiven = false;

    auto setMode = [&] (Mode mode) {
        options.mode = mode;
        ++modeCount;
    };

    // Each pass consumes at least the option itself, so the loop ends. An option's branch must
    // also consume its value, or the next pass would take that value for an unknown argument.
    while (! reader.atEnd())
    {
        const std::string argument = reader.next();
        auto& config = options.config;
        juce::String problem;

        if (argument == "--help" || argument == "-h")
            setMode (Mode::help);
        else if (argument == "--version")
            setMode (Mode::version);
        else if (argument == "--stdio")
            setMode (Mode::standardStreams);
        else if (argument == "--virtual")
        {
            // The name is optional: when another option or the end follows, virtualName keeps its
            // default.
            setMode (Mode::virtualPorts);
            if (reader.nextIsValue())
                options.virtualName = juce::String (reader.next());
        }
        else if (argument == "--identity")
            problem = reader.takeInteger (argument, -1, 127, config.identityEntry);
        else if (argument == "--foreign-identity")
            config.identityEntry = -1;
        else if (argument == "--status")
        {
            // Noted apart from the value, because the number alone cannot tell whether the option
            // was given; the check after the loop needs to know.
            problem = reader.takeInteger (argument, 0, 255, config.injectedStatus);
            statusGiven = true;
        }
        else if (argument == "--on")
        {
            problem = reader.takeCommandMatch (argument, config.injectedStatusFor);
            statusTargetGiven = true;
        }
        else if (argument == "--silent")
            problem = reader.takeCommandMatch (argument, config.silentFor);
        else if (argument == "--late")
            problem = reader.takeCommandMatch (argument, config.lateFor);
        else if (argument == "--drop-replies")
        {
            std::string text;
            // A new entry for each use of the option, appended to the list, so several packets can
            // have their own counts.
            DroppedReplies dropped;
            problem = reader.takeValue (argument, text);
            if (problem.isEmpty() && ! parseDroppedReplies (text, dropped))
                problem = "--drop-replies takes PACKET or PACKET:SENDS, not " + quotedArgument (text);
            else
                config.droppedReplies.push_back (dropped);
        }
        else if (argument == "--reply-delay")
            problem = reader.takeInteger (argument, 0, 3600000, config.replyDelayMs);
        else if (argument == "--noise")
            config.unrelatedMidi = true;
        else if (argument == "--baud")
            problem = reader.takeInteger (argument, 1, 100000000, options.config.baud);
        else if (argument == "--exit-after-packets")
            problem = reader.takeInteger (argument, 1, 0x7FFFFFFF, options.exitAfterPackets);
        else if (argument == "--exit-after-finish")
            options.exitAfterFinish = true;
        else if (argument == "--rom-out")
        {
            std::string file;
            problem = reader.takeValue (argument, file);
            // An empty name means no ROM file: SimulatedDevice::writeRomOnceFinished() then does
            // nothing.
            options.romOutFile = juce::String (file);
        }
        else if (argument == "--log")
            options.log = true;
        else
            problem = "unknown argument " + quotedArgument (argument);

        // `options` may be half filled at this point, so a caller must not use it after a problem.
        if (problem.isNotEmpty())
            return problem;
    }

    // Checked after the loop because the mode may stand anywhere among the arguments. Help and
    // version count as modes too, so "--help --stdio" is refused.
    if (modeCount != 1)
        return modeCount == 0 ? "give --stdio or --virtual" : "--stdio, --virtual, --help and --version exclude each other";
    // Each is useless alone: a status needs a command to answer, and a command needs the status to
    // answer it with.
    if (statusGiven != statusTargetGiven)
        return "--status and --on go together";
    return {};
}

juce::String wireNoteForStatus (int status)
{
    // MIDI data bytes run from 0 to 127 and cross unharmed, so there is nothing to note; a
    // negative number also ends here.
    if (status < 0x80)
        return {};
    // 247 is 0xF7, the byte that ends a SysEx, and 255 is 0xFF, a real-time byte. A status such as
    // 200 (0xC8) gets the other note below.
    if (status == 0xF7 || status == 0xFF)
        return "status " + juce::String (status)
               + " cannot cross a MIDI 1.0 wire inside a SysEx: the updater reads a status of 247";
    return "status " + juce::String (status)
           + " cannot cross a MIDI 1.0 wire inside a SysEx: the status byte cuts the reply, which is lost";
}

// Used for --help on stdout and after a usage error on stderr. Ranges, defaults and command names
// are written out by hand here, so a change in the parser above needs the same change in this
// text.
juce::String deviceSimUsage()
{
    return "Usage:\n"
           "  mivo-device-sim --stdio [options]\n"
           "  mivo-device-sim --virtual [NAME] [options]\n"
           "  mivo-device-sim --help | --version\n"
           "\n"
           "A simulated Mivo K7r System v1.10: it answers the identity request, takes\n"
           "the update commands and keeps a ROM image, for trying the updater without\n"
           "hardware.\n"
           "\n"
           "  --stdio                speak a raw MIDI 1.0 byte stream on stdin/stdout, e.g.\n"
           "                         mivo-updater-cli --device-cmd mivo-device-sim --stdio\n"
           "                         Ends when stdin is closed.\n"
           "  --virtual [NAME]       create a virtual MIDI input and output port named NAME\n"
           "                         (default \"MIVO K7r Simulator\") where the system allows\n"
           "                         it. Ends on Ctrl-C.\n"
           "\n"
           "Faults:\n"
           "  --identity N           answer the identity request with device-table entry N\n"
           "                         (0 or 1, default 0); any other N gives a foreign identity\n"
           "  --foreign-identity     an identity in no device table (\"Illegal device connected.\")\n"
           "  --status S --on CMD    answer CMD with status S (0..255) instead of its own\n"
           "                         reply; a non-zero S refuses the command. A status of\n"
           "                         128 or more is no MIDI data byte and cannot cross a\n"
           "                         MIDI 1.0 wire inside a SysEx: 247 (F7) ends the SysEx\n"
           "                         early and 255 (FF) is a real-time message of its own, so\n"
           "                         the updater reads either as a status of 247; any other\n"
           "                         status from 128 up cuts the reply, which is then lost.\n"
           "  --silent CMD           never answer CMD (it is still carried out)\n"
           "  --late CMD             hold CMD's reply back until the next message arrives\n"
           "  --drop-replies P[:N]   leave the first N sends (default 1) of code packet P\n"
           "                         unanswered; packets count from 0; may be repeated\n"
           "  --reply-delay MS       send each reply MS milliseconds late\n"
           "  --noise                send unrelated MIDI (notes, clock, other SysEx) before\n"
           "                         each reply\n"
           "  --baud RATE            pace both directions as a MIDI cable of RATE baud would,\n"
           "                         10 bits a byte (31250 for a DIN MIDI cable)\n"
           "  --exit-after-packets N exit, closing its streams, when the N-th code packet\n"
           "                         arrives (re-sends count), without answering it\n"
           "  --exit-after-finish    exit right after answering the finish command, as a\n"
           "                         unit that restarts into its new firmware\n"
           "  CMD is one of: all, identity, update-mode, erase, erase@ADDRESS, packet,\n"
           "  packet@INDEX (from 0), finish.\n"
           "\n"
           "Output:\n"
           "  --rom-out FILE         once the finish command is accepted, write the whole\n"
           "                         ROM (0xE0000 bytes) to FILE, before answering it\n"
           "  --log                  print every message received, and the reply, on stderr\n"
           "\n"
           "Exit status: 0 when the updater closed the stream (or on Ctrl-C); 1 when the\n"
           "ROM file could not be written; 2 usage error; 4 when the ports cannot be made.\n";
}

/*
 * Turns the kernel's text listings under /proc into a sentence that says who holds a card's raw
 * MIDI output and how to free it. readRawOutputFiles fetches the texts of the card's MIDI file and
 * the sequencer's client list; describeRawOutputHolder looks for the open output in the first and
 * for the port's connections in the second. The process finder it is given, such as
 * findHoldingProcess, turns the owner's number into a program. The parsers work on strings alone,
 * so a file that could not be read reaches them as empty text and ends as an empty result.
 */
#include "platform/AlsaPortHolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform::alsa
{
namespace
{
// A newline that ends the text adds no empty last line, and empty text gives no lines at all.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    return lines;
}

bool startsWith (const std::string& text, const std::string& start)
{
    // compare cuts the count to what `text` has, so a text shorter than `start` is simply unequal
    // and needs no length check.
    return text.compare (0, start.size(), start) == 0;
}

// The number that starts `text` (after spaces); nothing without one.
std::optional<int> leadingNumber (const std::string& text)
{
    // Only spaces are skipped: a tab or a sign before the digits means no number, so callers strip
    // tabs first.
    const auto first = text.find_first_not_of (' ');
    if (first == std::string::npos || text.find_first_of ("0123456789", first) != first)
        return std::nullopt;
    const auto end = text.find_first_not_of ("0123456789", first);
    // When the digits run to the end of the text, `end` is npos; the count is then larger than
    // what is left, and substr stops at the end.
    const auto digits = text.substr (first, end - first);
    // stoi throws on a number too large for an int. Nine digits, 999999999 at most, fit in 32
    // bits, so longer runs are refused before it is called.
    if (digits.size() > 9)
        return std::nullopt;
    return std::stoi (digits);
}

// The value after the colon of a "  Key   : value" line whose key is `key`.
std::optional<std::string> fieldValue (const std::string& line, const std::string& key)
{
    const auto first = line.find_first_not_of (" \t");
    if (first == std::string::npos || line.compare (first, key.size(), key) != 0)
        return std::nullopt;
    // Only blanks may stand between the key and the colon, so the key "Avail" does not match a
    // line "Avail min : 1". The value starts after the first colon and keeps later ones, as an
    // address like 128:0 needs.
    const auto colon = line.find (':', first + key.size());
    if (colon == std::string::npos
        || line.find_first_not_of (" \t", first + key.size()) != colon)
        return std::nullopt;
    return line.substr (colon + 1);
}

// A /proc/PID/status field ("Tgid:\t223"), without the tab.
std::optional<std::string> statusField (const std::string& statusFile, const std::string& key)
{
    for (const auto& line : linesOf (statusFile))
        if (startsWith (line, key + ":"))
            return line.substr (std::min (line.find_first_not_of (" \t", key.size() + 1), line.size()));
    return std::nullopt;
}

// The name between the first and the last quote of a line.
std::string quotedName (const std::string& line)
{
    // Searching for the last quote keeps quotes inside a name. With a single quote in the line,
    // both searches find the same one and the name is empty.
    const auto open = line.find ('"');
    const auto close = line.rfind ('"');
    return open == std::string::npos || close <= open ? std::string() : line.substr (open + 1, close - open - 1);
}

// "128:0[real:0][ex], 129:0": the addresses, their flags left out.
std::vector<PortAddress> addressList (const std::string& text)
{
    std::vector<PortAddress> addresses;
    std::istringstream items (text);
    for (std::string item; std::getline (items, item, ',');)
    {
        // For "128:0[real:0][ex]" the client is 128, and the port is read after the first colon
        // and stops at the bracket, giving 0. An item without both numbers is left out.
        const auto client = leadingNumber (item);
        const auto colon = item.find (':');
        const auto port = colon == std::string::npos ? std::nullopt : leadingNumber (item.substr (colon + 1));
        if (client.has_value() && port.has_value())
            addresses.push_back ({ *client, *port });
    }
    return addresses;
}

std::string readWholeFile (const std::string& path)
{
    // Reads to the end of the stream rather than by size, since files under /proc report a size of
    // 0. A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string addressText (PortAddress address)
{
    return std::to_string (address.client) + ":" + std::to_string (address.port);
}

// The result points into `ports`, so it holds only while that vector lives and is not changed;
// null when the address is not listed.
const SequencerPortEntry* entryAt (const std::vector<SequencerPortEntry>& ports, PortAddress address)
{
    const auto found = std::find_if (ports.begin(), ports.end(), [&] (const SequencerPortEntry& entry) {
        return entry.address.client == address.client && entry.address.port == address.port;
    });
    return found == ports.end() ? nullptr : &*found;
}

std::string joined (const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// The kernel's MIDI driver holds the raw output for these connections:
// "from "Keyboard" (128:0)", and the commands that remove them.
struct Connections
{
    std::string senders;
    std::string removals;
};

// Each sender gives one entry in both texts, in the same order. For 128:0 and 129:0 connected to
// 20:0, the removals read "aconnect -d 128:0 20:0 and aconnect -d 129:0 20:0". A sender missing
// from the list is shown by its address alone.
Connections describeConnections (const std::vector<SequencerPortEntry>& ports, const SequencerPortEntry& target)
{
    std::vector<std::string> senders, removals;
    for (const auto& sender : target.connectedFrom)
    {
        const auto* entry = entryAt (ports, sender);
        const auto name = entry != nullptr ? "\"" + entry->clientName + "\" " : std::string();
        senders.push_back (name + "(" + addressText (sender) + ")");
        removals.push_back ("aconnect -d " + addressText (sender) + " " + addressText (target.address));
    }
    return { joined (senders, ", "), joined (removals, " and ") };
}

std::string processText (const HoldingProcess& process)
{
    return process.program + " (process " + std::to_string (process.pid) + ")";
}

// Our own programs hold a unit's port for a whole update: closing one then
// would leave its unit without complete firmware.
bool isAnUpdater (const HoldingProcess& process)
{
    return process.program == "mivo-updater-cli" || process.program == "mivo-updater";
}

// "amidi (process 212): close that program...", and what to do.
std::string holderAndWhatToDo (const HoldingProcess& process)
{
    return processText (process)
           + (isAnUpdater (process) ? ", which may be updating a unit: let it finish, then try again"
                                    : ": close that program, then try again");
}
} // namespace

std::vector<OpenSubstream> readOpenSubstreams (const std::string& rawMidiFile)
{
    std::vector<OpenSubstream> opened;
    // A heading that still waits for its owner line. A substream without one is not open and never
    // reaches `opened`.
    std::optional<OpenSubstream> section;
    bool filling = false; // the last of `opened` is the section's: its buffer follows its owner
    const auto lines = linesOf (rawMidiFile);
    // The first line is the device's name, which may read like a heading.
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (startsWith (line, "Output ") || startsWith (line, "Input "))
        {
            const bool output = startsWith (line, "Output ");
            const auto number = leadingNumber (line.substr (output ? 7 : 6));
            // Both are cleared even when the heading's number cannot be read, so the lines below
            // it are not credited to the substream before.
            section.reset();
            filling = false;
            if (number.has_value())
                section = OpenSubstream { output ? Direction::output : Direction::input, *number, 0 };
        }
        else if (const auto owner = fieldValue (line, "Owner PID"); owner.has_value() && section.has_value())
        {
            if (const auto pid = leadingNumber (*owner); pid.has_value())
            {
                section->ownerPid = *pid;
                opened.push_back (*section);
                filling = true;
            }
            // The section has its owner now; from here on `filling` alone ties the buffer lines to
            // the entry just added.
            section.reset();
        }
        else if (const auto size = fieldValue (line, "Buffer size"); size.has_value() && filling)
        {
            opened.back().bufferSize = (std::size_t) leadingNumber (*size).value_or (0);
        }
        else if (const auto avail = fieldValue (line, "Avail"); avail.has_value() && filling)
        {
            opened.back().avail = (std::size_t) leadingNumber (*avail).value_or (0);
        }
    }
    return opened;
}

std::vector<SequencerPortEntry> readSequencerPorts (const std::string& clientsFile)
{
    constexpr int noClient = -1;
    std::vector<SequencerPortEntry> ports;
    int client = noClient;
    std::string clientName;
    for (const auto& line : linesOf (clientsFile))
    {
        if (startsWith (line, "Client "))
        {
            // A line such as "Client info" starts the same way but has no number, so it leaves no
            // client and port lines under it are ignored.
            client = leadingNumber (line.substr (7)).value_or (noClient);
            clientName = quotedName (line);
        }
        else if (startsWith (line, "  Port ") && client != noClient)
        {
            // "  Port " is seven characters long, like "Client ", so both numbers are read from
            // position 7.
            if (const auto port = leadingNumber (line.substr (7)); port.has_value())
                ports.push_back ({ { client, *port }, clientName, quotedName (line), {} });
        }
        else if (const auto from = fieldValue (line, "Connected From"); from.has_value() && ! ports.empty()
                                                                          && line.rfind ("    ", 0) == 0)
        {
            // Connections belong to the port listed last. They are appended, so several such lines
            // under one port add up.
            const auto senders = addressList (*from);
            auto& connected = ports.back().connectedFrom;
            connected.insert (connected.end(), senders.begin(), senders.end());
        }
        else if (! startsWith (line, " "))
        {
            client = noClient; // the header's lines, or a section after the clients
        }
    }
    return ports;
}

std::optional<int> readProcessOfThread (const std::string& statusFile)
{
    // A status file's Tgid is the process and its Pid the thread; the two differ for any thread
    // but the main one.
    const auto value = statusField (statusFile, "Tgid");
    return value.has_value() ? leadingNumber (*value) : std::nullopt;
}

std::string readProgramName (const std::string& commandLineFile, const std::string& statusFile)
{
    // Arguments in the command line file are separated by NUL characters, so the first piece is
    // the program: "/usr/bin/amidi" becomes "amidi". Kernel threads have an empty command line,
    // and the status file's name stands in.
    const auto program = commandLineFile.substr (0, commandLineFile.find ('\0'));
    if (program.empty())
        return statusField (statusFile, "Name").value_or (std::string());
    const auto folderEnd = program.find_last_of ('/');
    return folderEnd == std::string::npos ? program : program.substr (folderEnd + 1);
}

std::string describeRawOutputHolder (const RawOutputFiles& files, int subdevice, PortAddress port,
                                     const ProcessFinder& processOf)
{
    const auto opened = readOpenSubstreams (files.rawMidiFile);
    const auto held = std::find_if (opened.begin(), opened.end(), [&] (const OpenSubstream& substream) {
        return substream.direction == Direction::output && substream.subdevice == subdevice;
    });
    // Empty text tells the caller that the listing shows no holder for this output.
    if (held == opened.end())
        return {};

    // The owner's number may be that of a thread, so the finder has to look up the process behind
    // it.
    const auto process = processOf (held->ownerPid);
    const auto ports = readSequencerPorts (files.clientsFile);
    const auto* target = entryAt (ports, port);
    // Without a connection to the port, the owner itself has the raw output open, and closing that
    // program is the way to free it.
    if (target == nullptr || target->connectedFrom.empty())
    {
        if (process.has_value())
            return "the port is held by " + holderAndWhatToDo (*process);
        return "the port is held by process " + std::to_string (held->ownerPid)
               + ", which cannot be seen from here: close the program that has it open, then try again";
    }

    // The kernel's MIDI driver opened the raw output for a program that
    // connected a port of its own (or of another's) to this one; the owner
    // is the thread that made the connection, gone when that was aconnect.
    const auto connections = describeConnections (ports, *target);
    auto text = "the port is held by a connection in the ALSA sequencer from " + connections.senders;
    if (process.has_value())
        return text + ", made by " + processText (*process) + ": close that program (a sound server: remove its "
               + "MIDI links), or remove the connection with " + connections.removals + ", then try again";
    // The program that made the connection is gone but the connection outlives it, so only
    // removing it frees the port.
    return text + ": remove it with " + connections.removals + ", then try again";
}

RawOutputFiles readRawOutputFiles (int card, int device)
{
    // The files are read one after the other, so a connection made or removed in between can show
    // in just one of them.
    return { readWholeFile ("/proc/asound/card" + std::to_string (card) + "/midi" + std::to_string (device)),
             readWholeFile ("/proc/asound/seq/clients") };
}

std::optional<HoldingProcess> findHoldingProcess (int threadId)
{
    // /proc answers for a thread's number as well as a process's. Without a Tgid, because the
    // thread has ended or is not visible here, there is no process to name.
    const auto pid = readProcessOfThread (readWholeFile ("/proc/" + std::to_string (threadId) + "/status"));
    if (! pid.has_value())
        return std::nullopt;
    const auto folder = "/proc/" + std::to_string (*pid) + "/";
    return HoldingProcess { *pid, readProgramName (readWholeFile (folder + "cmdline"), readWholeFile (folder + "status")) };
}
} // namespace platform::alsa

#pragma once

#include "platform/Streams.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Linux's MIDI ports, through ALSA: the sequencer's ports, listed and named as
// every other program lists them, and the raw MIDI devices of the cards
// behind them. Linux only.
//
// Each opened port has a sequencer client or a raw device of its own, used by
// one thread at a time (its stream's reader or writer): no two ports, and so
// no two units updated at once, share a system handle. alsa-lib's own error
// lines (a missing /dev/snd/seq) are kept off stderr; the callers say what
// went wrong.
namespace platform::alsa
{
struct PortAddress
{
    int client = -1;
    int port = -1;
};

struct SequencerPort
{
    std::string name;
    PortAddress address;
};

// The sequencer's device file: without it the system lists no ports and can
// make none (the kernel module snd-seq makes it).
constexpr const char* sequencerDevice = "/dev/snd/seq";

// Ports this program can read from (inputs) or write to (outputs).
enum class Direction
{
    input,
    output
};

// Every port that can be connected to in that direction, in the sequencer's
// order. Empty without a sequencer.
std::vector<SequencerPort> listPorts (Direction direction);

// The MIDI bytes that `port` sends, read through a client of our own named
// `clientName`. Closed when the port is not there or the system refuses.
InputStream openInputFrom (PortAddress port, const std::string& clientName);

// A stream whose bytes go to `port`. A card's MIDI port is written through
// the card's raw MIDI device, whose writes wait until the kernel has room:
// the sequencer hands a message to the card's driver at once, and what does
// not fit in its buffer is lost. When another program holds that raw
// device, the port is written through the sequencer beside it, paced by the
// room the kernel reports in the card's output buffer (AlsaSharedOutput.h).
// Any other port (a virtual card's, another program's) is written through
// the sequencer, by a client of our own named `clientName`, one event per
// message. One update per port: a port that another of our streams writes,
// in this process or another, is refused. Closed when the port is not there
// or the system refuses (describeOutputHolder in AlsaPortHolder.h then says
// who holds it). `notice` hears what the user should know of the way around
// a holder.
using Notice = std::function<void (const std::string&)>;
OutputStream openOutputTo (PortAddress port, const std::string& clientName, const Notice& notice = {});

// A port of this program's own, named `name`, that other programs see in
// their lists and connect to: an input receives what they send to it, an
// output sends to everyone connected.
InputStream createVirtualInput (const std::string& name);
OutputStream createVirtualOutput (const std::string& name);

// Both directions of the raw MIDI device `name` ("hw:CARD,DEVICE" or
// "hw:CARD,DEVICE,SUBDEVICE", the card by number or by its id), with kernel
// buffers of `bufferBytes` each way: the far end of a port, where a simulated
// unit answers as the hardware would. Both closed, with `problem` saying
// why, when it cannot be opened.
struct RawMidiStreams
{
    InputStream input;
    OutputStream output;
    std::string problem;
};
RawMidiStreams openRawMidiDevice (const std::string& name, std::size_t bufferBytes);
} // namespace platform::alsa

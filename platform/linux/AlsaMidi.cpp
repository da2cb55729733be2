#include "platform/AlsaMidi.h"
#include "platform/AlsaPortHolder.h"

#include "PortLock.h"
#include "RawMidi.h"
#include "platform/AlsaSharedOutput.h"

#include "../posix/Descriptors.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

namespace platform::alsa
{
namespace
{
// The sequencer's events carry no more than this of a message in one piece:
// our messages go as one event each, as other programs' do.
constexpr std::size_t largestEvent = 64 * 1024;
// Room for the events that reach one of our inputs before it reads them
// (alsa-lib's buffer in bytes, the kernel's pool in events): a simulated
// unit's input takes a whole code packet at once.
constexpr std::size_t inputBufferBytes = 64 * 1024;
constexpr std::size_t inputPoolEvents = 2000; // the kernel's largest
// A card's raw output holds a whole message, many times over, so that it is
// never full during an update. The kernel's default is 4096 bytes, less than
// one code packet, and when a write filled it to the last byte the USB MIDI
// path was seen to lose one byte right there (about one update in twelve,
// and amidi's writes the same). Writes still wait for room beyond it, so a
// slow link still sets the pace.
constexpr std::size_t rawOutputBufferBytes = 64 * 1024;

void ignoreAlsaLibError (const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints its own line for every failure (a missing /dev/snd/seq at
// every listing); the callers say what failed, once.
void quietAlsaLib()
{
    static std::once_flag once;
    std::call_once (once, [] { snd_lib_error_set_handler (&ignoreAlsaLibError); });
}

struct SequencerCloser
{
    void operator() (snd_seq_t* handle) const { snd_seq_close (handle); }
};
using Sequencer = std::unique_ptr<snd_seq_t, SequencerCloser>;

struct CoderFree
{
    void operator() (snd_midi_event_t* coder) const { snd_midi_event_free (coder); }
};
using MidiCoder = std::unique_ptr<snd_midi_event_t, CoderFree>;

// A client of our own, not blocking; null without a sequencer.
Sequencer openSequencer (const std::string& clientName)
{
    quietAlsaLib();
    snd_seq_t* handle = nullptr;
    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    Sequencer sequencer (handle);
    if (! clientName.empty())
        snd_seq_set_client_name (handle, clientName.c_str());
    return sequencer;
}

int pollDescriptorOf (snd_seq_t* sequencer)
{
    pollfd descriptor {};
    return snd_seq_poll_descriptors (sequencer, &descriptor, 1, POLLIN | POLLOUT) == 1 ? descriptor.fd : -1;
}

MidiCoder makeCoder (std::size_t bufferSize)
{
    snd_midi_event_t* coder = nullptr;
    if (snd_midi_event_new (bufferSize, &coder) < 0)
        return nullptr;
    snd_midi_event_no_status (coder, 1); // every decoded message with its status byte
    return MidiCoder (coder);
}

//==============================================================================
// The MIDI bytes of the events that reach one port of our client.
class SequencerInput : public StreamSource
{
public:
    explicit SequencerInput (Sequencer sequencerToRead)
        : sequencer (std::move (sequencerToRead)), decoder (makeCoder (16))
    {
    }

    bool isUsable() const { return decoder != nullptr; }

    Transfer read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt) override
    {
        for (;;)
        {
            if (taken < pending.size())
                return handOver (buffer, size);
            if (! takeEvents())
                return { 0, StreamStatus::failed };
            if (! pending.empty())
                continue;
            switch (posix::waitFor (pollDescriptorOf (sequencer.get()), POLLIN, deadline, interrupt))
            {
                case posix::Readiness::interrupted:
                    return { 0, StreamStatus::interrupted };
                case posix::Readiness::timedOut:
                    return { 0, StreamStatus::timedOut };
                case posix::Readiness::ready:
                    break;
            }
        }
    }

private:
    Transfer handOver (void* buffer, std::size_t size)
    {
        const auto count = std::min (size, pending.size() - taken);
        std::copy_n (pending.data() + taken, count, static_cast<unsigned char*> (buffer));
        taken += count;
        return { count, StreamStatus::complete };
    }

    // Decodes every event waiting now; false when the sequencer fails.
    bool takeEvents()
    {
        pending.clear();
        taken = 0;
        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input (sequencer.get(), &event);
            if (result == -EAGAIN)
                return true;
            if (result == -ENOSPC) // the kernel dropped events that found no room: read on
                continue;
            if (result < 0)
                return false;
            append (*event);
        }
    }

    void append (const snd_seq_event_t& event)
    {
        if (event.type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* bytes = static_cast<const unsigned char*> (event.data.ext.ptr);
            pending.insert (pending.end(), bytes, bytes + event.data.ext.len);
            return;
        }
        unsigned char bytes[16];
        const long count = snd_midi_event_decode (decoder.get(), bytes, sizeof (bytes), &event);
        if (count > 0) // other events (subscriptions, the clock) carry no MIDI bytes
            pending.insert (pending.end(), bytes, bytes + count);
    }

    const Sequencer sequencer;
    const MidiCoder decoder;
    std::vector<unsigned char> pending;
    std::size_t taken = 0;
};

// MIDI bytes sent from one port of our client to everyone connected to it.
class SequencerOutput : public StreamSink
{
public:
    SequencerOutput (Sequencer sequencerToWrite, int portToSendFrom)
        : sequencer (std::move (sequencerToWrite)), port (portToSendFrom), encoder (makeCoder (largestEvent))
    {
    }

    // Beside another program on a card's output: each message cut into
    // events of `eventBytes` at most, each sent when `pacer` lets it go.
    SequencerOutput (Sequencer sequencerToWrite, int portToSendFrom, std::size_t eventBytes,
                     std::unique_ptr<OutputPacer> pacerToWaitFor)
        : sequencer (std::move (sequencerToWrite)), port (portToSendFrom), encoder (makeCoder (eventBytes)),
          pacer (std::move (pacerToWaitFor))
    {
    }

    bool isUsable() const { return encoder != nullptr; }

    // A write that times out waiting for room (the caller's writes return
    // every few milliseconds) keeps the event it could not send yet, already
    // encoded, and does not count its bytes: the caller writes them again,
    // and the event goes then, so that the message goes on where it was. A
    // message that is not written again (another one comes) is let go.
    // Only bytes that went are counted: the last event of a message is never
    // left behind for a later write.
    Transfer write (const void* bytes, std::size_t size, Deadline deadline) override
    {
        const auto* data = static_cast<const unsigned char*> (bytes);
        Transfer done { 0, StreamStatus::complete };
        if (held.has_value())
        {
            if (size < held->input.size() || ! std::equal (held->input.begin(), held->input.end(), data))
                return writeAfterLettingGo (bytes, size, deadline);
            if (held->event.type == SND_SEQ_EVENT_SYSEX)
                held->event.data.ext.ptr = held->bytes.data();
            if (const auto status = deliver (held->event, deadline); status != StreamStatus::complete)
                return endEarly (done, status);
            done.bytes = held->input.size();
            held.reset();
        }
        while (done.bytes < size)
        {
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            const long used =
                snd_midi_event_encode (encoder.get(), data + done.bytes, (long) (size - done.bytes), &event);
            if (used <= 0)
                return endEarly (done, StreamStatus::failed);
            if (event.type != SND_SEQ_EVENT_NONE)
                if (const auto status = deliver (event, deadline); status != StreamStatus::complete)
                {
                    if (status == StreamStatus::timedOut)
                        hold (event, data + done.bytes, (std::size_t) used);
                    return endEarly (done, status);
                }
            done.bytes += (std::size_t) used;
        }
        return done;
    }

    // Stopped: the event still held goes nowhere, and the next message starts afresh.
    void dropUnsent() override
    {
        held.reset();
        snd_midi_event_reset_encode (encoder.get());
    }

private:
    // An encoded event that is not sent yet, with a copy of its bytes (the
    // encoder's buffer is reused for the next event) and of the written
    // bytes it was encoded from.
    struct HeldEvent
    {
        snd_seq_event_t event;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> input;
    };

    void hold (const snd_seq_event_t& event, const unsigned char* input, std::size_t inputSize)
    {
        HeldEvent copy { event, {}, std::vector<unsigned char> (input, input + inputSize) };
        if (event.type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* from = static_cast<const unsigned char*> (event.data.ext.ptr);
            copy.bytes.assign (from, from + event.data.ext.len);
        }
        held = std::move (copy);
    }

    Transfer writeAfterLettingGo (const void* bytes, std::size_t size, Deadline deadline)
    {
        dropUnsent();
        return write (bytes, size, deadline);
    }

    // A message cut short by a failure is not finished by the next one; one
    // whose event waits for room goes on.
    Transfer endEarly (Transfer done, StreamStatus status)
    {
        if (status != StreamStatus::timedOut)
        {
            snd_midi_event_reset_encode (encoder.get());
            held.reset();
        }
        done.status = status;
        return done;
    }

    StreamStatus deliver (snd_seq_event_t& event, Deadline deadline)
    {
        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        const std::size_t bytes = event.type == SND_SEQ_EVENT_SYSEX ? event.data.ext.len : 3;
        if (pacer != nullptr && ! waitForPacer (bytes, deadline))
            return StreamStatus::timedOut;
        for (;;)
        {
            const int result = snd_seq_event_output_direct (sequencer.get(), &event);
            if (result >= 0)
            {
                if (pacer != nullptr)
                    pacer->sent (bytes, OutputPacer::Clock::now());
                return StreamStatus::complete;
            }
            if (result != -EAGAIN)
                return StreamStatus::failed;
            if (Deadline::clock::now() >= deadline
                || posix::waitFor (pollDescriptorOf (sequencer.get()), POLLOUT, deadline, nullptr)
                       == posix::Readiness::timedOut)
                return StreamStatus::timedOut;
        }
    }

    bool waitForPacer (std::size_t bytes, Deadline deadline)
    {
        for (;;)
        {
            const auto now = OutputPacer::Clock::now();
            const auto wait = pacer->waitBefore (bytes, now);
            if (wait <= OutputPacer::Clock::duration::zero())
                return true;
            if (now + wait > deadline)
                return false;
            std::this_thread::sleep_for (wait);
        }
    }

    const Sequencer sequencer;
    const int port;
    const MidiCoder encoder;
    const std::unique_ptr<OutputPacer> pacer; // null: every event at once
    std::optional<HeldEvent> held;
};

// A stream that holds the port's lock as long as it is open.
class LockedSink : public StreamSink
{
public:
    LockedSink (OutputStream streamToLock, std::unique_ptr<PortLock> lockToHold)
        : stream (std::move (streamToLock)), lock (std::move (lockToHold))
    {
    }

    Transfer write (const void* bytes, std::size_t size, Deadline deadline) override
    {
        return stream.write (bytes, size, deadline);
    }

    void dropUnsent() override { stream.dropUnsent(); }

private:
    OutputStream stream;
    const std::unique_ptr<PortLock> lock; // released after the stream closed
};

//==============================================================================
int createPort (snd_seq_t* sequencer, const std::string& name, unsigned capabilities)
{
    return snd_seq_create_simple_port (sequencer, name.c_str(), capabilities,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
}

InputStream makeSequencerInput (Sequencer sequencer)
{
    snd_seq_set_input_buffer_size (sequencer.get(), inputBufferBytes);
    snd_seq_set_client_pool_input (sequencer.get(), inputPoolEvents);
    const int descriptor = pollDescriptorOf (sequencer.get());
    auto source = std::make_unique<SequencerInput> (std::move (sequencer));
    if (descriptor < 0 || ! source->isUsable())
        return {};
    return makeInputStream (descriptor, std::move (source));
}

OutputStream makeSequencerOutput (Sequencer sequencer, int port, std::unique_ptr<OutputPacer> pacer = nullptr)
{
    const int descriptor = pollDescriptorOf (sequencer.get());
    auto sink = pacer == nullptr ? std::make_unique<SequencerOutput> (std::move (sequencer), port)
                                 : std::make_unique<SequencerOutput> (std::move (sequencer), port,
                                                                      sharedOutputEventBytes, std::move (pacer));
    if (descriptor < 0 || ! sink->isUsable())
        return {};
    return makeOutputStream (descriptor, std::move (sink));
}

// The card's raw MIDI subdevice that a sequencer port stands for, when the
// port is the one the sequencer's MIDI driver made for it: a kernel client's
// hardware port, numbered 32 per raw device and one per subdevice.
std::optional<RawMidiSubdevice> rawMidiBehind (snd_seq_t* sequencer, PortAddress address)
{
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca (&client);
    snd_seq_port_info_alloca (&port);
    if (snd_seq_get_any_client_info (sequencer, address.client, client) < 0
        || snd_seq_get_any_port_info (sequencer, address.client, address.port, port) < 0)
        return std::nullopt;

    const int card = snd_seq_client_info_get_card (client);
    if (snd_seq_client_info_get_type (client) != SND_SEQ_KERNEL_CLIENT || card < 0
        || (snd_seq_port_info_get_type (port) & SND_SEQ_PORT_TYPE_HARDWARE) == 0)
        return std::nullopt;

    const RawMidiSubdevice subdevice { card, address.port / 32, address.port % 32 };
    if (! isRawMidiOutputOf (subdevice, snd_seq_port_info_get_name (port)))
        return std::nullopt;
    return subdevice;
}

// The name of a port's lock: the unit's card output when it has one (its
// sequencer address is the card's too, but says less in the file's name).
std::string portLockKey (PortAddress address, const std::optional<RawMidiSubdevice>& subdevice)
{
    if (subdevice.has_value())
        return "card" + std::to_string (subdevice->card) + "-" + std::to_string (subdevice->device) + "-"
               + std::to_string (subdevice->subdevice);
    return "seq" + std::to_string (address.client) + "-" + std::to_string (address.port);
}

// A card's port whose raw output another program holds (its substream open,
// as the kernel lists it), written through the sequencer beside it: each
// message cut into small events, each sent once the card's output buffer has
// room for it, so that the kernel's MIDI driver drops nothing. Closed when
// the output is not held (it failed to open for another reason).
OutputStream openBesideHolder (Sequencer sequencer, PortAddress address, const RawMidiSubdevice& subdevice,
                               const std::string& clientName, const Notice& notice)
{
    const auto file = "/proc/asound/card" + std::to_string (subdevice.card) + "/midi" + std::to_string (subdevice.device);
    RoomReader readRoom = [file, number = subdevice.subdevice] {
        return readRawOutputRoom (readKernelFile (file), number);
    };
    if (! readRoom().has_value())
        return {};
    const int port = createPort (sequencer.get(), clientName, SND_SEQ_PORT_CAP_READ);
    if (port < 0 || snd_seq_connect_to (sequencer.get(), port, address.client, address.port) < 0)
        return {};
    if (notice)
        notice ("the card's raw MIDI output is held by another program: sending through the ALSA sequencer "
                "beside it, each piece once the card's output buffer has room for it");
    return makeSequencerOutput (std::move (sequencer), port, makeRoomPacer (std::move (readRoom), notice));
}
} // namespace

//==============================================================================
std::vector<SequencerPort> listPorts (Direction direction)
{
    std::vector<SequencerPort> ports;
    const auto sequencer = openSequencer ({});
    if (sequencer == nullptr)
        return ports;

    const unsigned wanted = direction == Direction::input ? SND_SEQ_PORT_CAP_SUBS_READ : SND_SEQ_PORT_CAP_SUBS_WRITE;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca (&client);
    snd_seq_port_info_alloca (&port);
    // From client 1 on: the system's client 0 has the timer and the
    // announcements, no MIDI.
    snd_seq_client_info_set_client (client, 0);
    while (snd_seq_query_next_client (sequencer.get(), client) >= 0)
    {
        const int clientNumber = snd_seq_client_info_get_client (client);
        snd_seq_port_info_set_client (port, clientNumber);
        snd_seq_port_info_set_port (port, -1);
        while (snd_seq_query_next_port (sequencer.get(), port) >= 0)
            if ((snd_seq_port_info_get_capability (port) & wanted) != 0)
                ports.push_back (
                    { snd_seq_port_info_get_name (port), { clientNumber, snd_seq_port_info_get_port (port) } });
    }
    return ports;
}

InputStream openInputFrom (PortAddress address, const std::string& clientName)
{
    auto sequencer = openSequencer (clientName);
    if (sequencer == nullptr)
        return {};
    const int port = createPort (sequencer.get(), clientName, SND_SEQ_PORT_CAP_WRITE);
    if (port < 0 || snd_seq_connect_from (sequencer.get(), port, address.client, address.port) < 0)
        return {};
    return makeSequencerInput (std::move (sequencer));
}

OutputStream openOutputTo (PortAddress address, const std::string& clientName, const Notice& notice)
{
    auto sequencer = openSequencer (clientName);
    if (sequencer == nullptr)
        return {};

    const auto subdevice = rawMidiBehind (sequencer.get(), address);
    auto locking = lockPort (portLockKey (address, subdevice));
    if (! locking.refusal.empty())
        return {}; // describeOutputHolder names the update that holds it

    OutputStream stream;
    if (subdevice.has_value())
    {
        stream = openRawMidi (*subdevice, false, rawOutputBufferBytes).output;
        if (! stream.isOpen())
            stream = openBesideHolder (std::move (sequencer), address, *subdevice, clientName, notice);
    }
    else
    {
        const int port = createPort (sequencer.get(), clientName, SND_SEQ_PORT_CAP_READ);
        if (port < 0 || snd_seq_connect_to (sequencer.get(), port, address.client, address.port) < 0)
            return {};
        stream = makeSequencerOutput (std::move (sequencer), port);
    }
    if (! stream.isOpen() || locking.lock == nullptr)
        return stream;
    const int descriptor = locking.lock->descriptor();
    return makeOutputStream (descriptor, std::make_unique<LockedSink> (std::move (stream), std::move (locking.lock)));
}

InputStream createVirtualInput (const std::string& name)
{
    auto sequencer = openSequencer (name);
    if (sequencer == nullptr
        || createPort (sequencer.get(), name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE) < 0)
        return {};
    return makeSequencerInput (std::move (sequencer));
}

OutputStream createVirtualOutput (const std::string& name)
{
    auto sequencer = openSequencer (name);
    if (sequencer == nullptr)
        return {};
    const int port = createPort (sequencer.get(), name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    if (port < 0)
        return {};
    return makeSequencerOutput (std::move (sequencer), port);
}

RawMidiStreams openRawMidiDevice (const std::string& name, std::size_t bufferBytes)
{
    quietAlsaLib();
    const auto subdevice = parseRawMidiName (name);
    if (! subdevice.has_value())
    {
        RawMidiStreams refused;
        refused.problem = "\"" + name + "\" names no raw MIDI device (hw:CARD,DEVICE or hw:CARD,DEVICE,SUBDEVICE)";
        return refused;
    }
    return openRawMidi (*subdevice, true, bufferBytes);
}

std::string describeOutputHolder (PortAddress address)
{
    const auto sequencer = openSequencer ({});
    const auto subdevice = sequencer == nullptr ? std::nullopt : rawMidiBehind (sequencer.get(), address);
    if (auto update = describePortLockHolder (portLockKey (address, subdevice)); ! update.empty())
        return update;
    if (! subdevice.has_value())
        return {};
    return describeRawOutputHolder (readRawOutputFiles (subdevice->card, subdevice->device), subdevice->subdevice,
                                    address, &findHoldingProcess);
}
} // namespace platform::alsa

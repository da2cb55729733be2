#include "RawMidi.h"

#include "../posix/Descriptors.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <vector>

namespace platform::alsa
{
namespace
{
struct RawMidiCloser
{
    void operator() (snd_rawmidi_t* handle) const { snd_rawmidi_close (handle); }
};
using RawMidiHandle = std::unique_ptr<snd_rawmidi_t, RawMidiCloser>;

struct ControlCloser
{
    void operator() (snd_ctl_t* control) const { snd_ctl_close (control); }
};
using Control = std::unique_ptr<snd_ctl_t, ControlCloser>;

// alsa-lib's name of the subdevice, which its "hw" definition opens.
std::string alsaNameOf (const RawMidiSubdevice& subdevice)
{
    auto name = "hw:" + std::to_string (subdevice.card) + "," + std::to_string (subdevice.device);
    if (subdevice.subdevice >= 0)
        name += "," + std::to_string (subdevice.subdevice);
    return name;
}

int pollDescriptorOf (snd_rawmidi_t* handle)
{
    pollfd descriptor {};
    return snd_rawmidi_poll_descriptors (handle, &descriptor, 1) == 1 ? descriptor.fd : -1;
}

// The kernel's buffer for the handle's direction, woken for every byte, and
// no active sensing byte sent at the close.
bool setBufferSize (snd_rawmidi_t* handle, std::size_t bytes)
{
    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca (&params);
    return snd_rawmidi_params_current (handle, params) >= 0
           && snd_rawmidi_params_set_buffer_size (handle, params, bytes) >= 0
           && snd_rawmidi_params_set_avail_min (handle, params, 1) >= 0
           && snd_rawmidi_params_set_no_active_sensing (handle, params, 1) >= 0
           && snd_rawmidi_params (handle, params) >= 0;
}

// The subdevice that the kernel gave the handle.
std::optional<int> openedSubdevice (snd_rawmidi_t* handle)
{
    snd_rawmidi_info_t* info = nullptr;
    snd_rawmidi_info_alloca (&info);
    if (snd_rawmidi_info (handle, info) < 0)
        return std::nullopt;
    return (int) snd_rawmidi_info_get_subdevice (info);
}

//==============================================================================
// One direction of an opened device, and the descriptor its stream waits on.
// Each is read or written by one thread, its stream's.
struct RawMidiEnd
{
    RawMidiHandle handle;
    int fd;
};

class RawMidiSource : public StreamSource
{
public:
    explicit RawMidiSource (RawMidiEnd opened) : end (std::move (opened)) {}

    Transfer read (void* buffer, std::size_t size, Deadline deadline, const Interrupt* interrupt) override
    {
        return posix::readWhenReady (end.fd, buffer, size, deadline, interrupt, [this] (void* to, std::size_t most) {
            return (long) snd_rawmidi_read (end.handle.get(), to, most);
        });
    }

private:
    const RawMidiEnd end;
};

class RawMidiSink : public StreamSink
{
public:
    explicit RawMidiSink (RawMidiEnd opened) : end (std::move (opened)) {}

    Transfer write (const void* bytes, std::size_t size, Deadline deadline) override
    {
        return posix::writeWhenReady (end.fd, bytes, size, deadline, [this] (const void* from, std::size_t most) {
            return (long) snd_rawmidi_write (end.handle.get(), from, most);
        });
    }

    // The kernel forgets the buffer's bytes at once; closing would otherwise
    // wait until the link had carried them (64 KiB take 21 s on a DIN cable).
    void dropUnsent() override { snd_rawmidi_drop (end.handle.get()); }

private:
    const RawMidiEnd end;
};

// The handle's end with its buffer set; none when the kernel refuses.
std::optional<RawMidiEnd> endOf (RawMidiHandle handle, std::size_t bufferBytes)
{
    const int fd = pollDescriptorOf (handle.get());
    if (fd < 0 || ! setBufferSize (handle.get(), bufferBytes))
        return std::nullopt;
    return RawMidiEnd { std::move (handle), fd };
}

std::optional<int> parseNumber (const std::string& text)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi (text);
}

std::optional<int> cardNumbered (const std::string& numberOrId)
{
    if (const auto number = parseNumber (numberOrId))
        return number;
    const int card = snd_card_get_index (numberOrId.c_str());
    return card >= 0 ? std::optional<int> (card) : std::nullopt;
}
} // namespace

bool isRawMidiOutputOf (const RawMidiSubdevice& subdevice, const std::string& portName)
{
    snd_ctl_t* opened = nullptr;
    if (snd_ctl_open (&opened, ("hw:" + std::to_string (subdevice.card)).c_str(), 0) < 0)
        return false;
    const Control control (opened);

    snd_rawmidi_info_t* info = nullptr;
    snd_rawmidi_info_alloca (&info);
    snd_rawmidi_info_set_device (info, (unsigned) subdevice.device);
    snd_rawmidi_info_set_subdevice (info, (unsigned) subdevice.subdevice);
    snd_rawmidi_info_set_stream (info, SND_RAWMIDI_STREAM_OUTPUT);
    if (snd_ctl_rawmidi_info (control.get(), info) < 0)
        return false;

    const std::string subname = snd_rawmidi_info_get_subdevice_name (info);
    if (! subname.empty())
        return subname == portName;
    return portName.rfind (snd_rawmidi_info_get_name (info), 0) == 0;
}

RawMidiStreams openRawMidi (const RawMidiSubdevice& subdevice, bool withInput, std::size_t bufferBytes)
{
    RawMidiStreams streams;
    const auto name = alsaNameOf (subdevice);
    snd_rawmidi_t* input = nullptr;
    snd_rawmidi_t* output = nullptr;
    if (const int error = snd_rawmidi_open (withInput ? &input : nullptr, &output, name.c_str(), SND_RAWMIDI_NONBLOCK);
        error < 0)
    {
        streams.problem = name + ": " + snd_strerror (error);
        return streams;
    }
    RawMidiHandle inputHandle (input), outputHandle (output);

    // alsa-lib tries again when the kernel gives another subdevice (the one
    // asked for is busy) and then refuses; what it gave is checked all the same.
    if (subdevice.subdevice >= 0 && openedSubdevice (outputHandle.get()) != subdevice.subdevice)
    {
        streams.problem = name + ": subdevice " + std::to_string (subdevice.subdevice) + " is busy";
        return streams;
    }

    auto outputEnd = endOf (std::move (outputHandle), bufferBytes);
    auto inputEnd = withInput ? endOf (std::move (inputHandle), bufferBytes) : std::nullopt;
    if (! outputEnd.has_value() || (withInput && ! inputEnd.has_value()))
    {
        streams.problem = name + ": the kernel refused its buffers";
        return streams;
    }
    // Both ends wait on the one descriptor that alsa-lib opened for them.
    const int fd = outputEnd->fd;
    streams.output = makeOutputStream (fd, std::make_unique<RawMidiSink> (std::move (*outputEnd)));
    if (withInput)
        streams.input = makeInputStream (fd, std::make_unique<RawMidiSource> (std::move (*inputEnd)));
    return streams;
}

std::optional<RawMidiSubdevice> parseRawMidiName (const std::string& name)
{
    if (name.rfind ("hw:", 0) != 0)
        return std::nullopt;

    std::vector<std::string> fields;
    std::size_t start = 3;
    for (auto comma = name.find (',', start); ; comma = name.find (',', start))
    {
        fields.push_back (name.substr (start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (fields.size() < 2 || fields.size() > 3)
        return std::nullopt;

    const auto card = cardNumbered (fields[0]);
    const auto device = parseNumber (fields[1]);
    const auto subdevice = fields.size() == 3 ? parseNumber (fields[2]) : std::optional<int> (-1);
    if (! card.has_value() || ! device.has_value() || ! subdevice.has_value())
        return std::nullopt;
    return RawMidiSubdevice { *card, *device, *subdevice };
}
} // namespace platform::alsa

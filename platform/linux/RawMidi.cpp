#include "RawMidi.h"

#include "../posix/Descriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sound/asound.h>
#include <sys/ioctl.h>

namespace platform::alsa
{
namespace
{
constexpr int highestCard = 31; // the kernel's SNDRV_CARDS

std::string controlPath (int card)
{
    return "/dev/snd/controlC" + std::to_string (card);
}

// The card's control device, closed with this object.
struct Control
{
    explicit Control (int card) : fd (::open (controlPath (card).c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Control() { posix::closeDescriptor (fd); }
    Control (const Control&) = delete;
    Control& operator= (const Control&) = delete;

    int fd;
};

std::string textOf (const unsigned char* field)
{
    return reinterpret_cast<const char*> (field);
}

std::optional<int> cardWithId (const std::string& id)
{
    for (int card = 0; card <= highestCard; ++card)
    {
        const Control control (card);
        snd_ctl_card_info info {};
        if (control.fd >= 0 && ::ioctl (control.fd, SNDRV_CTL_IOCTL_CARD_INFO, &info) == 0
            && textOf (info.id) == id)
            return card;
    }
    return std::nullopt;
}

std::optional<int> parseNumber (const std::string& text)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi (text);
}

std::string describeError (const std::string& what, int error)
{
    return what + ": " + std::strerror (error);
}
} // namespace

bool isRawMidiOutputOf (const RawMidiSubdevice& subdevice, const std::string& portName)
{
    const Control control (subdevice.card);
    snd_rawmidi_info info {};
    info.device = (unsigned) subdevice.device;
    info.subdevice = (unsigned) subdevice.subdevice;
    info.stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
    if (control.fd < 0 || ::ioctl (control.fd, SNDRV_CTL_IOCTL_RAWMIDI_INFO, &info) != 0)
        return false;

    const auto subname = textOf (info.subname);
    if (! subname.empty())
        return subname == portName;
    return portName.rfind (textOf (info.name), 0) == 0;
}

int openRawMidi (const RawMidiSubdevice& subdevice, bool bothDirections, std::string& problem)
{
    // The kernel takes the subdevice to open from this process's open control
    // device, so it stays open until the raw device is.
    const Control control (subdevice.card);
    if (control.fd < 0)
        return problem = describeError (controlPath (subdevice.card), errno), -1;
    int preferred = subdevice.subdevice;
    if (::ioctl (control.fd, SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE, &preferred) != 0)
        return problem = describeError ("choosing the raw MIDI subdevice", errno), -1;

    const auto path = "/dev/snd/midiC" + std::to_string (subdevice.card) + "D" + std::to_string (subdevice.device);
    int fd = ::open (path.c_str(), (bothDirections ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return problem = describeError (path, errno), -1;

    // A busy subdevice makes the kernel choose another: that is not the port asked for.
    snd_rawmidi_info opened {};
    if (::ioctl (fd, SNDRV_RAWMIDI_IOCTL_INFO, &opened) != 0
        || (subdevice.subdevice >= 0 && (int) opened.subdevice != subdevice.subdevice))
    {
        posix::closeDescriptor (fd);
        return problem = path + ": subdevice " + std::to_string (subdevice.subdevice) + " is busy", -1;
    }
    return fd;
}

bool setRawMidiBufferSize (int fd, RawMidiStream stream, std::size_t bytes)
{
    snd_rawmidi_params params {};
    params.stream = stream == RawMidiStream::output ? SNDRV_RAWMIDI_STREAM_OUTPUT : SNDRV_RAWMIDI_STREAM_INPUT;
    params.buffer_size = bytes;
    params.avail_min = 1;
    params.no_active_sensing = 1;
    return ::ioctl (fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) == 0;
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

    const auto card = parseNumber (fields[0]).has_value() ? parseNumber (fields[0]) : cardWithId (fields[0]);
    const auto device = parseNumber (fields[1]);
    const auto subdevice = fields.size() == 3 ? parseNumber (fields[2]) : std::optional<int> (-1);
    if (! card.has_value() || ! device.has_value() || ! subdevice.has_value())
        return std::nullopt;
    return RawMidiSubdevice { *card, *device, *subdevice };
}
} // namespace platform::alsa

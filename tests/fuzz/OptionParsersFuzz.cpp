// Both programs' option parsers on arbitrary argument lists: each list is
// either accepted, with options that fit together, or refused with a message
// of one line (which the program prints before its usage, exiting with 2).
//
// Input: the arguments, separated by NUL bytes.

#include "DeviceSimOptions.h"
#include "FuzzSupport.h"
#include "UpdaterCliOptions.h"

#include <string>

namespace
{
std::vector<std::string> splitArguments (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments (1);
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back ((char) data[i]);
    }
    return arguments;
}

// The bytes the program prints: no line break and no control character, and
// every byte part of well-formed UTF-8 (the text itself must not be able to
// move the terminal's cursor or start an escape sequence).
void requireOneLine (const juce::String& problem)
{
    require (problem.trim().isNotEmpty(), "a refusal says what is wrong");
    const std::string printed (problem.toRawUTF8());
    require (std::none_of (printed.begin(), printed.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7F; }),
             "a refusal is one line without control characters");
    require (juce::CharPointer_UTF8::isValidString (printed.c_str(), (int) printed.size()),
             "a refusal is well-formed UTF-8");
}

void checkUpdaterCli (const std::vector<std::string>& arguments)
{
    using Mode = UpdaterCliOptions::Mode;
    UpdaterCliOptions options;
    const auto problem = parseUpdaterCliOptions (arguments, options);
    if (problem.isNotEmpty())
    {
        requireOneLine (problem);
        return;
    }

    const bool updates = options.mode == Mode::update;
    require (updates || (options.resourcesDirectory.isEmpty() && ! options.verbose),
             "--resources and --verbose are accepted only with an update");
    require (updates || (options.logFile.isEmpty() && ! options.json),
             "--log and --json are accepted only with an update or --identify");
    require (updates == ! options.units.empty(), "an update has its units, and only an update has any");
    for (auto unit = options.units.begin(); unit != options.units.end(); ++unit)
    {
        require (unit->isProgram() || (unit->inputPort.isNotEmpty() && unit->outputPort.isNotEmpty()),
                 "a unit on ports has both");
        for (auto other = unit + 1; other != options.units.end(); ++other)
            require (unit->isProgram() || other->isProgram()
                         || (unit->inputPort != other->inputPort && unit->outputPort != other->outputPort),
                     "no port is named for two units");
    }
}

void checkDeviceSim (const std::vector<std::string>& arguments)
{
    DeviceSimOptions options;
    const auto problem = parseDeviceSimOptions (arguments, options);
    if (problem.isNotEmpty())
    {
        requireOneLine (problem);
        return;
    }

    const auto& config = options.config;
    require (config.identityEntry >= -1 && config.identityEntry <= 127, "--identity in range");
    require (config.injectedStatus >= 0 && config.injectedStatus <= 255, "--status in range");
    require (config.replyDelayMs >= 0 && config.replyDelayMs <= 3600000, "--reply-delay in range");
    require (options.config.baud >= 0 && options.exitAfterPackets >= 0, "counts are not negative");
    for (const auto& dropped : config.droppedReplies)
        require (dropped.packetIndex >= 0 && dropped.attempts >= 1, "--drop-replies in range");
    wireNoteForStatus (config.injectedStatus);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto arguments = size == 0 ? std::vector<std::string>() : splitArguments (data, size);
    checkUpdaterCli (arguments);
    checkDeviceSim (arguments);
    return 0;
}

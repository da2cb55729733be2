// Whole updates against the in-process device simulator, each with faults
// drawn at random from the simulator's own: dropped replies (fewer than a
// packet's attempts, as many on some), late replies, answers echoed for a kind of command,
// ignored packets, error statuses, silence, reply delays, unrelated traffic, a
// MIDI cable and a device that goes away. By default the updates run on the
// simulated clock, where a seed names the same outcomes on any machine; with
// `--clock real` they run on the steady clock and the link's and the input's
// own threads, as the programs do, with time limits, delays and the cable
// scaled down fiftyfold so that a thousand updates run in minutes.
//
// Every update ends in one of two ways: a success, with the finish command
// received and the ROM byte-exact, or one of the updater's own failure
// messages. Anything else is counted, and a success the device does not bear
// out is a false success; the program prints the counts with the false
// successes last and fails if there is any of either.
//
//     update_soak [--updates N] [--seed S] [--jobs J] [--clock simulated|real]
#include "SimulatedUpdate.h"

#include <cstdio>
#include <map>
#include <random>
#include <thread>

namespace
{
constexpr int timeScale = 50;
constexpr int dinBaud = 31250;
constexpr UpdateLimits scaledLimits { UpdateLimits::productCommandLimitMs / timeScale,
                                      UpdateLimits::productPacketLimitMs / timeScale,
                                      UpdateLimits::productWireMsPerByte / timeScale, fastLimits.echoListenFloorMs };
constexpr int packetCount = 1 + 25 + 147; // MainInfo, Preset and Main, as shipped
const juce::String completed ("Firmware update completed!");

const juce::StringArray failureMessages {
    "Time out error(1)", "Time out error(2)", "Time out error(3)", "Time out error(4)", "Time out error(5)",
    "Illegal device connected.", "Please use the firmware update mode.", "Transfer error occurred.",
    "Device disconnected.",
};

// One update's faults, and where the device goes away (0: it stays).
struct Scenario
{
    DeviceSimulatorConfig config;
    int unplugAfterBytes = 0;
    juce::String description;
};

class ScenarioDrawer
{
public:
    explicit ScenarioDrawer (unsigned seed) : random (seed) {}

    Scenario draw()
    {
        Scenario s;
        auto& c = s.config;
        if (chance (0.4))
            drawDroppedReplies (s);
        if (chance (0.1))
        {
            c.lateFor = drawCommand();
            note (s, "late " + describe (c.lateFor));
        }
        if (chance (0.1))
        {
            c.doubledFor = drawCommandKind();
            note (s, "doubled " + describe (c.doubledFor));
        }
        if (chance (0.15))
        {
            for (int i = chance (0.8) ? 1 : 2; i > 0; --i)
                c.ignoredPackets.push_back (between (0, packetCount - 1));
            for (int packet : c.ignoredPackets)
                note (s, "ignore packet " + juce::String (packet));
        }
        if (chance (0.08))
        {
            c.injectedStatusFor = drawCommand();
            c.injectedStatus = pick<int> ({ 1, 5, 11, 127, 255 });
            note (s, "status " + juce::String (c.injectedStatus) + " on " + describe (c.injectedStatusFor));
        }
        if (chance (0.04))
        {
            c.silentFor = drawCommand();
            note (s, "silent " + describe (c.silentFor));
        }
        if (chance (0.03))
        {
            c.identityEntry = -1;
            note (s, "foreign identity");
        }
        if (chance (0.2))
        {
            c.replyDelayMs = between (1, 2 * scaledLimits.packetLimitMs);
            note (s, "reply delay " + juce::String (c.replyDelayMs) + " ms");
        }
        if (chance (0.15))
        {
            c.unrelatedMidi = true;
            note (s, "noise");
        }
        if (chance (0.2))
        {
            c.baud = dinBaud * timeScale;
            note (s, "cable");
        }
        if (chance (0.08))
        {
            s.unplugAfterBytes = 4096 * between (1, packetCount - 1);
            note (s, "unplugged after " + juce::String (s.unplugAfterBytes) + " bytes");
        }
        return s;
    }

private:
    void drawDroppedReplies (Scenario& s)
    {
        for (int i = between (1, 3); i > 0; --i)
        {
            const int allAttempts = scaledLimits.packetAttempts;
            const int attempts = chance (0.1) ? allAttempts : between (1, allAttempts - 1);
            s.config.droppedReplies.push_back ({ between (0, packetCount - 1), attempts });
            note (s, "drop " + juce::String (s.config.droppedReplies.back().packetIndex) + ":" + juce::String (attempts));
        }
    }

    CommandMatch drawCommand()
    {
        switch (between (0, 5))
        {
            case 0: return CommandMatch::commandsOf (CommandKind::identityRequest);
            case 1: return CommandMatch::commandsOf (CommandKind::enterUpdateMode);
            case 2: return CommandMatch::eraseOf ((juce::uint32) pick<int> ({ 0x40000, 0xDF000, 0x23000 }));
            case 3: return CommandMatch::commandsOf (CommandKind::finish);
            case 4: return CommandMatch::commandsOf (CommandKind::codePacket);
            default: return CommandMatch::packet (between (0, packetCount - 1));
        }
    }

    // Answers are echoed for every command of a kind, as an echoing MIDI path would.
    CommandMatch drawCommandKind()
    {
        if (chance (0.2))
            return CommandMatch::everyCommand();
        return CommandMatch::commandsOf (pick<CommandKind> ({ CommandKind::identityRequest, CommandKind::enterUpdateMode,
                                                              CommandKind::erase, CommandKind::codePacket,
                                                              CommandKind::finish }));
    }

    static juce::String describe (const CommandMatch& match)
    {
        if (match.kind == CommandKind::codePacket && match.packetIndex >= 0)
            return "packet " + juce::String (match.packetIndex);
        if (match.scope == CommandMatch::Scope::every)
            return "every command";
        if (match.kind == CommandKind::erase && match.eraseAddress >= 0)
            return "erase " + juce::String::toHexString ((int) match.eraseAddress);
        return toString (match.kind);
    }

    static void note (Scenario& s, const juce::String& fault)
    {
        s.description << (s.description.isEmpty() ? "" : ", ") << fault;
    }

    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }
    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    template <typename T>
    T pick (std::initializer_list<T> choices)
    {
        return *(choices.begin() + between (0, (int) choices.size() - 1));
    }

    std::mt19937 random;
};

// "success", a failure message, or what went wrong with the outcome itself.
juce::String classify (SimulatedUpdate& update)
{
    const auto messages = update.messages();
    if (messages.size() != 1)
        return "unexpected: " + juce::String ((int) messages.size()) + " messages";

    auto& device = update.ports.getDevice();
    if (messages[0] == completed)
    {
        const auto mismatch = device.romMismatch (update.images.inLoadOrder());
        if (! device.finished())
            return "false success: finish command not received";
        if (mismatch.isNotEmpty())
            return "false success: " + mismatch;
        return "success";
    }
    return failureMessages.contains (messages[0]) ? messages[0] : "unexpected: \"" + messages[0] + "\"";
}

juce::String runOne (const Scenario& scenario, UpdateClock clock)
{
    SimulatedUpdate update (scenario.config, scaledLimits, {}, clock);
    if (scenario.unplugAfterBytes > 0)
        update.listener.onProgress = [&] (int written) {
            if (written >= scenario.unplugAfterBytes)
                update.ports.unplug();
        };
    update.run();
    return classify (update);
}

struct Options
{
    int updates = 1000;
    unsigned seed = 1;
    int jobs = 4;
    UpdateClock clock = UpdateClock::simulated;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]), value (argv[i + 1]);
        if (name == "--updates")
            options.updates = value.getIntValue();
        else if (name == "--seed")
            options.seed = (unsigned) value.getLargeIntValue();
        else if (name == "--jobs")
            options.jobs = juce::jmax (1, value.getIntValue());
        else if (name == "--clock" && (value == "simulated" || value == "real"))
            options.clock = value == "real" ? UpdateClock::real : UpdateClock::simulated;
        else
            return false;
    }
    return argc % 2 == 1 && options.updates > 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: update_soak [--updates N] [--seed S] [--jobs J] [--clock simulated|real]\n");
        return 2;
    }

    // The scenarios are drawn up front, so a seed names the same updates
    // whatever the number of jobs.
    ScenarioDrawer drawer (options.seed);
    std::vector<Scenario> scenarios;
    for (int i = 0; i < options.updates; ++i)
        scenarios.push_back (drawer.draw());

    std::vector<juce::String> outcomes (scenarios.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> jobs;
    for (int j = 0; j < options.jobs; ++j)
        jobs.emplace_back ([&] {
            for (size_t i; (i = next++) < scenarios.size();)
                outcomes[i] = runOne (scenarios[i], options.clock);
        });
    for (auto& job : jobs)
        job.join();

    std::map<juce::String, int> counts;
    int falseSuccesses = 0, unexpected = 0;
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        ++counts[outcomes[i].upToFirstOccurrenceOf (":", false, false)];
        const bool isFalseSuccess = outcomes[i].startsWith ("false success");
        const bool isUnexpected = outcomes[i].startsWith ("unexpected");
        falseSuccesses += isFalseSuccess ? 1 : 0;
        unexpected += isUnexpected ? 1 : 0;
        if (isFalseSuccess || isUnexpected)
            std::printf ("update %d (%s): %s\n", (int) i, scenarios[i].description.toRawUTF8(), outcomes[i].toRawUTF8());
    }

    std::printf ("%d updates, seed %u, %s clock\n", options.updates, options.seed,
                 options.clock == UpdateClock::real ? "real" : "simulated");
    for (const auto& [outcome, count] : counts)
        std::printf ("  %-40s %d\n", outcome.toRawUTF8(), count);
    std::printf ("unexpected outcomes: %d\n", unexpected);
    std::printf ("false successes: %d\n", falseSuccesses);
    return falseSuccesses == 0 && unexpected == 0 ? 0 : 1;
}

#pragma once

#include "MidiPorts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The system's ports learn that their unit has gone when the port leaves the
// system's list while it is open: no system tells it otherwise on every
// platform (JUCE 7 has no device-change callback; a sequencer port vanishes
// without a word to its reader). Both halves of SystemMidiPorts wrap what
// they open in these.

// What the system lists now, in the port's direction.
using PortList = std::function<juce::Array<MidiPortInfo>()>;
// Opens an input that delivers to the receiver it is given; null when it cannot.
using InputOpener = std::function<std::unique_ptr<MidiInputPort> (MidiReceiver&)>;

// How often an opened port is looked for in its list: a unit unplugged
// mid-update is named within a second, before a code packet's first attempt
// could time out. Each look reads the whole list (on Linux it opens a
// sequencer client for the moment), so it is not made more often: four
// looks a second at both ports made a USB update in an emulated machine a
// quarter slower (1.9 s against 1.5 s), once a second cost nothing there.
constexpr std::chrono::milliseconds portListWatchPeriod { 1000 };

// Looks for `identifier` in `list` once a period on a thread of its own, and
// calls `onGone` there, once, when it is no longer listed. The destructor
// ends the watch at once (it does not wait out a period) and joins the
// thread, so that `onGone` is never called afterwards.
class PortListWatch
{
public:
    PortListWatch (PortList list, juce::String identifier, std::function<void()> onGone,
                   std::chrono::milliseconds period = portListWatchPeriod);
    ~PortListWatch();

private:
    void watchUntilGoneOrEnded();

    const PortList list;
    const juce::String identifier;
    const std::function<void()> onGone;
    const std::chrono::milliseconds period;

    std::mutex lock;
    std::condition_variable endRequested;
    bool ending = false;
    std::thread watcher; // last: started once the rest is set
};

// The input that `open` opens for `identifier`, delivering through it, with
// the watch above from start() until stop(): the port, or its own
// portDisconnected (a stream that ends), tells the receiver once. Null when
// `open` gives none.
std::unique_ptr<MidiInputPort> openListWatchedInput (PortList list, const juce::String& identifier,
                                                     MidiReceiver& receiver, const InputOpener& open,
                                                     std::chrono::milliseconds period = portListWatchPeriod);
// `opened`, the output for `identifier`, watched for as long as it lives: the
// list, or the port's own signal, fires its tellWhenGone once. Null for null.
std::unique_ptr<MidiOutputPort> listWatchedOutput (PortList list, const juce::String& identifier,
                                                   std::unique_ptr<MidiOutputPort> opened,
                                                   std::chrono::milliseconds period = portListWatchPeriod);

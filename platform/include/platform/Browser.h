#pragma once

#include <cstddef>
#include <string>

// The browser, for the program compiled to WebAssembly: its page script and
// its event loop. The program has one thread, the page's; a wait hands that
// thread back to the browser, which goes on running the page (and delivering
// MIDI) until the wait ends. Only the web build has a source for this.
namespace platform::browser
{
// Asks the page script for `request` (a name the script answers to) with
// `argument`, and returns its answer ("" when it gives none). The script
// answers at once.
std::string ask (const std::string& request, const std::string& argument);
// The same for a request that takes time: a port being opened, a box until
// the user dismisses it. The program waits while the browser runs.
std::string askAndWait (const std::string& request, const std::string& argument);
// Hands `size` bytes to the page script's `request` for `target` (a port),
// without turning them into text.
void handOver (const std::string& request, int target, const unsigned char* bytes, std::size_t size);

// Lets the browser run until wakeSleeper() is called or `milliseconds` have
// passed. A wake that came while nobody slept ends the next sleep at once.
void sleepUntilWoken (double milliseconds);
void wakeSleeper();
} // namespace platform::browser

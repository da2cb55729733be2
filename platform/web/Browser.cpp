#include "platform/Browser.h"

#include <cstdlib>
#include <emscripten.h>

// The page script (web/page/updater.js) puts its answers to the program's
// requests in Module.pageRequests; each is called with the argument as a
// string and returns a string, or a promise of one for askAndWait.

// clang-format off
EM_JS (char*, mivoAsk, (const char* request, const char* argument), {
    const answer = Module.pageRequests[UTF8ToString (request)] (UTF8ToString (argument));
    return Module.copyStringToProgram (answer);
});

EM_ASYNC_JS (char*, mivoAskAndWait, (const char* request, const char* argument), {
    const answer = await Module.pageRequests[UTF8ToString (request)] (UTF8ToString (argument));
    return Module.copyStringToProgram (answer);
});

EM_JS (void, mivoHandOver, (const char* request, int target, const unsigned char* bytes, size_t size), {
    Module.pageRequests[UTF8ToString (request)] (target, HEAPU8.slice (bytes, bytes + size));
});

// The sleeper is the resolve function of the one pending sleep; a wake with
// no sleeper is kept for the next sleep.
EM_ASYNC_JS (void, mivoSleepUntilWoken, (double milliseconds), {
    if (Module.wokenWhileAwake) {
        Module.wokenWhileAwake = false;
        return;
    }
    await new Promise (resolve => {
        const timer = setTimeout (resolve, milliseconds);
        Module.sleeper = () => { clearTimeout (timer); resolve(); };
    });
    Module.sleeper = null;
});

EM_JS (void, mivoWakeSleeper, (), {
    if (Module.sleeper)
        Module.sleeper();
    else
        Module.wokenWhileAwake = true;
});
// clang-format on

namespace
{
std::string takeString (char* text)
{
    if (text == nullptr)
        return {};
    std::string result (text);
    std::free (text);
    return result;
}
} // namespace

namespace platform::browser
{
std::string ask (const std::string& request, const std::string& argument)
{
    return takeString (mivoAsk (request.c_str(), argument.c_str()));
}

std::string askAndWait (const std::string& request, const std::string& argument)
{
    return takeString (mivoAskAndWait (request.c_str(), argument.c_str()));
}

void handOver (const std::string& request, int target, const unsigned char* bytes, std::size_t size)
{
    mivoHandOver (request.c_str(), target, bytes, size);
}

void sleepUntilWoken (double milliseconds)
{
    mivoSleepUntilWoken (milliseconds);
}

void wakeSleeper()
{
    mivoWakeSleeper();
}
} // namespace platform::browser

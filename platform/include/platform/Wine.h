#pragma once

namespace platform
{
// Whether this Windows program runs under Wine rather than on Windows itself
// (Wine's ntdll.dll exports wine_get_version). Always false elsewhere: Wine
// runs Windows programs only.
bool isRunningUnderWine();
} // namespace platform

/*
 * Detects Wine by looking for an ntdll export that Windows lacks.
 */
#include "platform/Wine.h"

#include "Handles.h"

bool platform::isRunningUnderWine()
{
    const auto ntdll = ::GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

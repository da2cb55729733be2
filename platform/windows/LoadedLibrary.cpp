/*
 * Loads a DLL by its UTF-8 name and finds functions in it; after a failed load, a lookup gives
 * null without asking Windows.
 */
#include "platform/LoadedLibrary.h"

#include "Handles.h"

namespace platform
{
LoadedLibrary::LoadedLibrary (const std::string& fileName)
    : handle (::LoadLibraryW (windows::wideFromUtf8 (fileName).c_str()))
{
}

LoadedLibrary::AnyFunction LoadedLibrary::findSymbol (const char* name) const
{
    return handle == nullptr ? nullptr
                             : reinterpret_cast<AnyFunction> (::GetProcAddress (static_cast<HMODULE> (handle), name));
}
} // namespace platform

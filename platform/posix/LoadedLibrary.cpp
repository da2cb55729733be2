/*
 * Loads the library in the constructor; when dlopen fails the handle stays null, and every lookup
 * then gives null.
 */
#include "platform/LoadedLibrary.h"

#include <dlfcn.h>

namespace platform
{
LoadedLibrary::LoadedLibrary (const std::string& fileName) : handle (::dlopen (fileName.c_str(), RTLD_LAZY | RTLD_LOCAL))
{
}

LoadedLibrary::AnyFunction LoadedLibrary::findSymbol (const char* name) const
{
    return handle == nullptr ? nullptr : reinterpret_cast<AnyFunction> (::dlsym (handle, name));
}
} // namespace platform

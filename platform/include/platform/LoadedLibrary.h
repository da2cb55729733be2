#pragma once

#include <string>

namespace platform
{
// A shared library loaded at run time (dlopen; LoadLibraryW on Windows), so
// that the program does not link it. It stays loaded for the life of the
// process: a library such as Xlib keeps state in its own globals that
// unloading would orphan.
class LoadedLibrary
{
public:
    explicit LoadedLibrary (const std::string& fileName);

    bool isLoaded() const { return handle != nullptr; }

    // The named function, or null when the library or the function is missing.
    template <typename Function>
    Function* function (const char* name) const
    {
        return reinterpret_cast<Function*> (findSymbol (name));
    }

private:
    using AnyFunction = void (*)();
    AnyFunction findSymbol (const char* name) const;

    void* handle = nullptr;
};
} // namespace platform

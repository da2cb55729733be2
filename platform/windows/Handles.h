#pragma once

// Text conversions, handle helpers and the stream state the Windows sources share.

#include "platform/Streams.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace platform::windows
{
inline std::wstring wideFromUtf8 (const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
    std::wstring wide ((size_t) length, L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), wide.data(), length);
    return wide;
}

inline std::string utf8FromWide (const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length = ::WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), nullptr, 0, nullptr, nullptr);
    std::string text ((size_t) length, '\0');
    ::WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), text.data(), length, nullptr, nullptr);
    return text;
}

// The system's words for `error` ("The system cannot find the file
// specified."), without the line break Windows ends them with; `subject`
// takes the place of the "%1" some of them hold.
inline std::string describeError (DWORD error, const std::string& subject = "%1")
{
    wchar_t* buffer = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*> (&buffer), 0, nullptr);
    std::wstring text (buffer != nullptr ? buffer : L"", length);
    ::LocalFree (buffer);
    while (! text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string (error);
    auto words = utf8FromWide (text);
    if (const auto insert = words.find ("%1"); insert != std::string::npos)
        words.replace (insert, 2, subject);
    return words;
}

// One argument as the C runtime's command-line parser (CommandLineToArgvW)
// reads it back: quoted when it holds a space, a tab, a quote or nothing;
// backslashes doubled only where a quote follows them.
inline std::wstring quoted (const std::wstring& argument)
{
    if (! argument.empty() && argument.find_first_of (L" \t\n\v\"") == std::wstring::npos)
        return argument;

    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const auto character : argument)
    {
        if (character == L'\\')
        {
            ++backslashes;
            continue;
        }
        text.append (character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        text += character;
        backslashes = 0;
    }
    text.append (backslashes * 2, L'\\');
    return text + L"\"";
}

inline std::wstring commandLineOf (const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (const auto& argument : arguments)
        line += (line.empty() ? L"" : L" ") + quoted (wideFromUtf8 (argument));
    return line;
}

inline void closeHandle (HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle (handle);
    handle = INVALID_HANDLE_VALUE;
}

inline bool isValid (HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Milliseconds until `deadline` for a wait function: INFINITE for none,
// rounded up so that a wait never ends before the deadline.
inline DWORD waitTimeFor (Deadline deadline)
{
    if (deadline == Deadline::max())
        return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Deadline::clock::now()).count();
    return left <= 0 ? 0 : (DWORD) std::min<long long> (left, INFINITE - 1);
}

// Both ends of a new byte-mode named pipe (anonymous pipes know no
// overlapped I/O, so no deadline). Our end(s) are overlapped; the other end
// is overlapped only when `otherOverlapped`, and inheritable only when
// `otherInheritable` (for a child's standard stream, which must be
// synchronous). `inbound`: we read from the pipe (the other end writes).
struct NamedPipeEnds
{
    HANDLE ours = INVALID_HANDLE_VALUE, other = INVALID_HANDLE_VALUE;
    DWORD error = 0;
};
NamedPipeEnds makeNamedPipe (bool inbound, bool otherOverlapped, bool otherInheritable);
} // namespace platform::windows

namespace platform
{
// A stream's handle. Ours are overlapped and keep deadlines; a standard
// stream's is synchronous and not ours to close.
struct StreamHandle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool overlapped = false;
    bool owned = true;

    bool isOpen() const { return windows::isValid (handle); }

    void close()
    {
        if (owned)
            windows::closeHandle (handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

struct InputStream::Impl : StreamHandle
{
};

struct OutputStream::Impl : StreamHandle
{
};

struct Interrupt::Impl
{
    HANDLE event = INVALID_HANDLE_VALUE; // manual reset: signalled while raised
};

inline InputStream makeInputStream (HANDLE handle, bool overlapped, bool owned = true)
{
    return InputStream (std::unique_ptr<InputStream::Impl> (new InputStream::Impl { { handle, overlapped, owned } }));
}

inline OutputStream makeOutputStream (HANDLE handle, bool overlapped, bool owned = true)
{
    return OutputStream (std::unique_ptr<OutputStream::Impl> (new OutputStream::Impl { { handle, overlapped, owned } }));
}
} // namespace platform

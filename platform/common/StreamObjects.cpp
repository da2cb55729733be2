// What the stream objects do alike on every system; reading and writing
// are in posix/Streams.cpp and windows/Streams.cpp.

#include "platform/Streams.h"

#if defined(_WIN32)
 #include "../windows/Handles.h"
#else
 #include "../posix/Descriptors.h"
#endif

namespace platform
{
// These members are defined here, not in the header, because unique_ptr needs the complete Impl to
// destroy it.
InputStream::InputStream() = default;
InputStream::InputStream (std::unique_ptr<Impl> impl) : state (std::move (impl)) {}
InputStream::~InputStream() { close(); }
InputStream::InputStream (InputStream&&) noexcept = default;

// Closes the stream held so far before taking over the other's, which is left without state and
// reports itself as not open.
InputStream& InputStream::operator= (InputStream&& other) noexcept
{
    close();
    state = std::move (other.state);
    return *this;
}

bool InputStream::isOpen() const
{
    return state != nullptr && state->isOpen();
}

void InputStream::close()
{
    if (state != nullptr)
        state->close();
    // Without state, a second close(), such as the destructor's after an explicit one, does
    // nothing.
    state.reset();
}

OutputStream::OutputStream() = default;
OutputStream::OutputStream (std::unique_ptr<Impl> impl) : state (std::move (impl)) {}
OutputStream::~OutputStream() { close(); }
OutputStream::OutputStream (OutputStream&&) noexcept = default;

OutputStream& OutputStream::operator= (OutputStream&& other) noexcept
{
    close();
    state = std::move (other.state);
    return *this;
}

bool OutputStream::isOpen() const
{
    return state != nullptr && state->isOpen();
}

// Keeps the input side's order: the state is closed while it still exists, then released.
void OutputStream::close()
{
    if (state != nullptr)
        state->close();
    state.reset();
}
} // namespace platform

#pragma once

#include <unistd.h>

// Closes `fd` unless it is already closed (-1), and marks it closed.
inline void closeDescriptor (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

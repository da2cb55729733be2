// POSIX: Wine runs Windows programs only.

#include "platform/Wine.h"

bool platform::isRunningUnderWine()
{
    return false;
}

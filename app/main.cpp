#include <cstdio>

// Placeholder until the updater window exists.
int main()
{
    std::puts ("MIVO Effector System Updater: the window is not built yet.");
    return 0;
}

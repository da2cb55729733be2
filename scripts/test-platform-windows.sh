#!/usr/bin/env bash
# Cross-builds the platform seam and its tests for Windows with MinGW
# (build/platform-mingw) and runs them under Wine. JUCE is not needed.
# Usage: scripts/test-platform-windows.sh [gtest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/compiler-cache.sh
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-mivo}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"

cmake -S platform -B build/platform-mingw -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DMIVO_GOOGLETEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build build/platform-mingw --target platform_tests

[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wine build/platform-mingw/bin/platform_tests.exe "$@"

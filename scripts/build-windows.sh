#!/usr/bin/env bash
# Cross-compiles the three programs, the tests and the benchmarks for 64-bit
# Windows with MinGW-w64 into build/windows (programs in build/windows/bin).
# The static libraries Debian does not ship for MinGW are built once into
# MIVO_MINGW_DEPS (default ~/.cache/mivo-mingw-deps), outside the clone.
# `ctest --test-dir build/windows` then runs the tests under Wine. What the
# build needs (MinGW-w64, Wine...) is installed first when it is missing, as
# the test command does.
# Usage: scripts/build-windows.sh [--target TARGET]... [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh windows

export MIVO_MINGW_DEPS="${MIVO_MINGW_DEPS:-$HOME/.cache/mivo-mingw-deps}"
bash scripts/windows-deps.sh "$MIVO_MINGW_DEPS"
bash scripts/build.sh windows "$@" -DMIVO_MINGW_DEPS="$MIVO_MINGW_DEPS"

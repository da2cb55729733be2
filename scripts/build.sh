#!/usr/bin/env bash
# Configures one variant into build/<variant> and builds it, or only the
# targets named with --target (and what they need).
# Usage: scripts/build.sh [plain|address|thread|windows] [--target TARGET]... [extra cmake args...]
#   plain:   RelWithDebInfo with the tests and the benchmarks: the tests'
#            build, the program the run command starts, the benchmarks'
#            figures and the Debian package, all from one tree. Its debug
#            information is line tables only (-g1): enough for backtraces,
#            a fifth less compile time, and the package is stripped anyway.
#            JUCE's own sources are compiled at -O1, which takes 40 % off
#            their compile time (see cmake/JuceShared.cmake). The package
#            holds the web page when scripts/build-web.sh has built it into
#            build/web/page, and is without it (and says nothing of it) when
#            not; -DMIVO_WEB_PAGE_DIR=DIR insists on a page
#   address: Debug with AddressSanitizer + UndefinedBehaviorSanitizer
#   thread:  Debug with ThreadSanitizer
#   windows: Release for 64-bit Windows with MinGW-w64, tests and benchmarks
#            included (they run under Wine); scripts/build-windows.sh first
#            builds the libraries it needs
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-plain}"; shift || true
web_page="$PWD/build/web/page"
[ -f "$web_page/index.html" ] || web_page=""
case "$variant" in
    plain)          configuration=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_SANITIZE=
                                   "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                                   -DMIVO_JUCE_COMPILE_OPTIONS=-O1
                                   -DMIVO_WEB_PAGE_DIR="$web_page") ;;
    address|thread) configuration=(-DCMAKE_BUILD_TYPE=Debug -DMIVO_SANITIZE="$variant") ;;
    windows)        configuration=(--toolchain cmake/MingwW64Toolchain.cmake -DCMAKE_BUILD_TYPE=Release -DMIVO_SANITIZE=) ;;
    *) echo "scripts/build.sh: unknown variant \"$variant\"" >&2; exit 2 ;;
esac

targets=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
    [ $# -ge 2 ] || { echo "scripts/build.sh: --target needs a target name" >&2; exit 2; }
    targets+=("$2")
    shift 2
done

source scripts/compiler-cache.sh

cmake -S . -B "build/$variant" -G Ninja "${configuration[@]}" "$@" >/dev/null
cmake --build "build/$variant" ${targets[@]+--target "${targets[@]}"}

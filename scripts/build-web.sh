#!/usr/bin/env bash
# Builds the web page into build/web/page with Debian's Emscripten: the
# engine in WebAssembly, the page's files and the three images, ready to be
# served as plain files. Installs what is missing first.
# Usage: scripts/build-web.sh [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh web
source scripts/compiler-cache.sh

emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build/web

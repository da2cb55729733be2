#!/usr/bin/env bash
# Configures and builds one variant into build/<variant>.
# Usage: scripts/build.sh [plain|address|thread] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-plain}"; shift || true
sanitize=""
[ "$variant" != plain ] && sanitize="$variant"

# The compiler cache lives outside the clone, so a fresh clone reuses it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/mivo-ccache}"
export CCACHE_SLOPPINESS=time_macros

cmake -S . -B "build/$variant" -G Ninja -DMIVO_SANITIZE="$sanitize" "$@" >/dev/null
cmake --build "build/$variant"

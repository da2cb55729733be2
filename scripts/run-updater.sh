#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts the
# updater window. Its build folder, build/release, is not the tests' one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/build.sh release
exec build/release/bin/mivo-updater "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the updater window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/build.sh plain
exec build/plain/bin/mivo-updater "$@"

#!/usr/bin/env bash
# Installs what is missing, builds the updater window in the tests' optimised
# build folder, build/plain (only the window and what it needs: after the test
# command nothing is left to build), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/build.sh plain --target mivo-updater
exec build/plain/bin/mivo-updater "$@"

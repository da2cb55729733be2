#!/usr/bin/env bash
# Installs what is missing, builds the web page and serves its folder as
# plain files at http://localhost:8000/ until Ctrl-C. Browsers give Web MIDI
# to pages from localhost as to https pages. Another port: MIVO_WEB_PORT=8080.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-web.sh
port="${MIVO_WEB_PORT:-8000}"
echo "The updater's page: http://localhost:$port/  (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind localhost --directory build/web/page

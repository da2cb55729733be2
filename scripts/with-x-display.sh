#!/usr/bin/env bash
# Runs a command that needs an X display: on the one DISPLAY names (a desktop
# session, or xvfb-run as scripts/run-tests.sh uses), else on an Xvfb of its
# own, started for it and stopped after it. So a plain `ctest` in a console
# without X runs the window tests too, on the screen the test command gives.
# Usage: scripts/with-x-display.sh COMMAND [ARGS...]
set -euo pipefail

[ -n "${DISPLAY:-}" ] && exec "$@"

fail() { echo "with-x-display.sh: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || fail "DISPLAY is not set and there is no Xvfb to start a display: install xvfb (bash scripts/setup-debian.sh)"

log=$(mktemp)
# Xvfb picks a free display number itself and writes it to its standard
# output (-displayfd): no race with another X server starting beside it.
# -noreset: without it the server resets whenever its last client leaves,
# and a window test that connects during the reset is refused.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -noreset -nolisten tcp 2>"$log"; }
xvfb=$XVFB_PID
command=""
trap 'kill $command "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -f "$log"' EXIT
trap 'exit 143' TERM INT
read -r -t 30 number <&"${XVFB[0]}" || fail "Xvfb gave no display: $(cat "$log")"

# In the background, so that a request to stop ends the command (and the
# display) at once rather than once the command has ended.
DISPLAY=":$number" "$@" &
command=$!
status=0
wait "$command" || status=$?
command=""
exit "$status"

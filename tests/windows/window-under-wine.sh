#!/usr/bin/env bash
# The Windows window under Wine, on the X display of the test run (xvfb-run):
# it starts and shows the panel (a screenshot is saved and its path printed),
# it repaints (the "Exit" button lights up under the pointer: Wine does not
# drive JUCE's usual repaint thread), and pressing "Exit" ends it with
# status 0.
# Usage: window-under-wine.sh WINE_RUN UPDATER_EXE SCREENSHOT
set -euo pipefail

wine_run="$1" updater="$2" screenshot="$3"
title="Mivo K7r System v1.10 Updater"

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "needs an X display: run it under xvfb-run (scripts/run-tests.sh windows)"

"$wine_run" "$updater" &
updater_pid=$!
trap 'kill "$updater_pid" 2>/dev/null || true' EXIT

# Asked again until it answers: while Wine starts, a window may vanish in the
# middle of a search, and xdotool then gives up with an X error
# (BadWindow) instead of searching on.
window=""
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled \"$title\" within 60 s"
eval "$(xdotool getwindowgeometry --shell "$window")"   # X Y WIDTH HEIGHT

# The panel is 500 x 210 inside a one-pixel border; "Exit" is the 50 x 24
# button whose bottom-right corner is 25 pixels left of and 16 above the
# panel's. Positions are measured from the window's bottom-right corner, so
# the height of JUCE's title bar does not matter.
exit_x=$((WIDTH - 1 - 25 - 25))
exit_y=$((HEIGHT - 1 - 16 - 12))
exit_area="50x24+$((X + exit_x - 25))+$((Y + exit_y - 12))"
window_area="${WIDTH}x${HEIGHT}+$X+$Y"

# How many colours an area of the screen shows.
colours_in() { import -window root -crop "$1" +repage -format %k info:; }
# A digest of an area's pixels.
pixels_of() { import -window root -crop "$1" +repage -format %#  info:; }

# A painted panel has text, a frame and buttons; an unpainted one a colour
# or two. The first paint may come a little after the window appears.
painted=false
for _ in $(seq 50); do
    if [ "$(colours_in "$window_area")" -ge 16 ]; then painted=true; break; fi
    sleep 0.1
done
import -window root -crop "$window_area" +repage "$screenshot"
echo "screenshot: $screenshot"
$painted || fail "the window shows no panel (see the screenshot)"

xdotool mousemove 0 0
before=$(pixels_of "$exit_area")
xdotool mousemove --window "$window" "$exit_x" "$exit_y"
repainted=false
for _ in $(seq 50); do
    if [ "$(pixels_of "$exit_area")" != "$before" ]; then repainted=true; break; fi
    sleep 0.1
done
$repainted || fail "\"Exit\" did not light up under the pointer: the window does not repaint"

xdotool click 1
status=0
timeout 30 tail --pid="$updater_pid" -f /dev/null || fail "the program did not end within 30 s of \"Exit\""
wait "$updater_pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "the program ended with status $status after \"Exit\", not 0"
echo "window started, showed the panel, repainted and closed with status 0 on \"Exit\""

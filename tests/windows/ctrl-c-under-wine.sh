#!/usr/bin/env bash
# Ctrl-C as a Windows user gives it: typed into the console while
# mivo-updater-cli updates the simulator. Under Wine a console needs a
# terminal, so the program runs on a pseudo-terminal (script), and the Ctrl-C
# is typed there once the first code packet is through; Wine's console turns
# it into a console control event. The update must end as on Linux: status
# 130 and "ERROR: Update cancelled.", and, as the erases have gone out by
# then, the line that says the unit's firmware is incomplete.
# Usage: ctrl-c-under-wine.sh WINE_RUN UPDATER_CLI_EXE DEVICE_SIM_EXE
set -euo pipefail

wine_run="$1" cli="$2" sim="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The console draws with escape sequences, and skips runs of spaces by moving
# the cursor: the text as it appears on the screen, one line at a time. The
# terminal echoes the typed Ctrl-C as "^C", which lands on the line the
# program writes next whenever the echo comes before that line's start.
as_shown() { perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g; s/\^C//g'; }

# Slow replies keep the update running long after the first packet. The
# session's input is a FIFO that this script holds open, and its output is
# read through a process substitution: unlike a coprocess's, neither goes
# away when the session ends before the first line is read (a busy machine).
keys=$(mktemp -u)
mkfifo "$keys"
trap 'rm -f "$keys"' EXIT
exec {to_session}<>"$keys"
exec {from_session}< <(script -qefc "'$wine_run' '$cli' --verbose --device-cmd '$sim' --stdio --reply-delay 20" \
                           /dev/null <"$keys")
session_pid=$!
typed=false
shown=""
while IFS= read -r line <&"$from_session"; do
    line=$(as_shown <<<"$line")
    shown+="$line"$'\n'
    if ! $typed && [[ $line == *"code packet "* ]]; then
        printf '\003' >&"$to_session"
        typed=true
    fi
done
status=0
wait "$session_pid" || status=$?

echo "$shown" | grep -v "^ALSA lib " | tail -n 5
$typed || fail "no code packet was sent, so Ctrl-C was never typed"
[ "$status" -eq 130 ] || fail "status $status after Ctrl-C, not 130"
# The console wraps a line at its width: the advice is the rest of the text, joined.
printed=$(echo "$shown" | grep -v "^ALSA lib " | grep -v '^[[:space:]]*$')
after_error=$(echo "$printed" | sed -n '/^ERROR: Update cancelled\.$/,$p')
[ -n "$after_error" ] || fail "no line \"ERROR: Update cancelled.\""
advice=$(echo "$after_error" | tail -n +2 | tr -d '\n')
expected="The unit's firmware is now incomplete: keep the unit connected and powered and run the update again (if it no longer starts normally, start it in its firmware update mode first)."
[ "$advice" = "$expected" ] || fail "after \"ERROR: Update cancelled.\" came \"$advice\", not the advice"
echo "Ctrl-C ended the update with status 130, \"ERROR: Update cancelled.\" and the advice"

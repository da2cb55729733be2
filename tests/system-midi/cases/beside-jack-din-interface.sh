# The unit behind a USB MIDI interface whose cable holds the host back
# (usb-din-interface.py, at ten times a DIN cable's pace), updated while
# a2jmidid -e holds the card's raw output: the update goes through the
# sequencer, and the card's 4096-byte output buffer fills as the cable
# drains it, so that each event must wait for room the kernel reports. The
# ROM exact, and not one "MIDI output buffer overrun".
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

overruns="$(rig_overruns)"
rig_start_din_interface_unit din "K7r Rig" 312500 -- --log --rom-out "$RESULTS/rom-din.bin"
rig_start_jack_bridge
start="$(rig_now)"
"$RIG_CLI_BIN/mivo-updater-cli" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" --log "$RESULTS/transcript.log" > "$RESULTS/update.out" 2> "$RESULTS/update.err" &
updater=$!
# The fullest the card's output buffer was while the update ran, as the
# kernel listed it.
least=""
while ! rig_ended "$updater"; do
    snapshot="$(cat "/proc/asound/card$RIG_USB_HOST_CARD/midi0")"
    avail="$(awk '/^Output / { o = 1 } /^Input / { o = 0 } o && /Avail/ { print $NF }' <<< "$snapshot")"
    if [ -n "$avail" ] && { [ -z "$least" ] || [ "$avail" -lt "$least" ]; }; then
        least="$avail"
        printf '%s\n' "$snapshot" > "$RESULTS/proc-fullest-midi0.txt"
    fi
    sleep 0.2
done
rig_wait_cli update "$updater" "$start"
echo "--- the fullest the card's output buffer was: /proc/asound/card$RIG_USB_HOST_CARD/midi0"
cat "$RESULTS/proc-fullest-midi0.txt"
rig_stop_units
rig_show_overruns "$overruns"
rig_expect_completed "$RESULTS/rom-din.bin"
rig_expect "the card's output buffer filled (the cable held the host back)" test "${least:-4096}" -lt 2048
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_done

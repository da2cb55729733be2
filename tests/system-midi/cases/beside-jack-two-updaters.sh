# Two updaters at once on the USB unit while a2jmidid holds its raw output,
# so that the first goes through the sequencer: the second refuses the port
# and names the first updater and its process id; the first completes, the
# ROM exact, no overrun. The unit runs at ten times a DIN cable's pace, so
# the second starts while the first updates.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

rig_make_usb_unit "K7r Rig"
rig_start_jack_bridge
overruns="$(rig_overruns)"
rig_start_unit usb "$RIG_USB_GADGET_RAW" --baud 312500 --rom-out "$RESULTS/rom-usb.bin"
start="$(rig_now)"
# The program itself in the background (a function would run in a subshell
# of its own, whose id is not the updater's).
"$RIG_CLI_BIN/mivo-updater-cli" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" > "$RESULTS/update.out" 2> "$RESULTS/update.err" &
first=$!
echo "the first updater: process $first"
rig_first_sending() {  # the first updater's code packets reach the card (or it ended)
    rig_ended "$first" || [ "$(awk '/^Output / { o = 1 } /^Input / { o = 0 } o && /Tx bytes/ { print $NF }' \
        "/proc/asound/card$RIG_USB_HOST_CARD/midi0")" -gt 10000 ]
}
rig_wait_until 60 "the first updater to send its code packets" rig_first_sending
rig_keep_proc first-updater

rig_run_cli second --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_expect "the second updater fails" test "$RIG_CLI_STATUS" != 0
rig_expect "the system's own text comes first" \
    test "$(head -n 1 "$RESULTS/second.err")" = "ERROR: Can't open MIDI Out device."
rig_expect "it names the first updater and its process id" \
    grep -qF "mivo-updater-cli (process $first)" "$RESULTS/second.err"

rig_wait_cli update "$first" "$start"
rig_stop_unit usb
rig_show_overruns "$overruns"
rig_expect_completed "$RESULTS/rom-usb.bin"
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_done

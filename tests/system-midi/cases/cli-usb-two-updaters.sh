# Two updaters at once on the USB unit: the first writes the card's raw
# output, which has one writer at a time; the second refuses the port with
# the system's own text first, then names the first updater and its process
# id, on stderr and in --json. The first goes on and completes, the ROM
# exact. The unit runs at ten times a DIN cable's pace (about 30 s of
# update), so the second starts while the first holds the port.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"

rig_make_usb_unit "K7r Rig"
rig_capture_holders free
rig_start_unit usb "$RIG_USB_GADGET_RAW" --baud 312500 --rom-out "$RESULTS/rom-usb.bin"
start="$(rig_now)"
# The program itself in the background (a function would run in a subshell
# of its own, whose id is not the updater's).
"$RIG_CLI_BIN/mivo-updater-cli" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" > "$RESULTS/update.out" 2> "$RESULTS/update.err" &
first=$!
echo "the first updater: process $first"
rig_wait_until 30 "the first updater to hold the unit's raw output" rig_raw_output_owned "$RIG_USB_HOST_CARD"
rig_capture_holders updater

rig_run_cli second --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_expect "the second updater exits 4" test "$RIG_CLI_STATUS" = 4
rig_expect "the system's own text comes first" \
    test "$(head -n 1 "$RESULTS/second.err")" = "ERROR: Can't open MIDI Out device."
rig_expect "it names the first updater and its process id" \
    grep -qF "mivo-updater-cli (process $first)" "$RESULTS/second.err"
rig_run_cli second-json --json --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_expect "--json's outcome names the first updater" \
    grep -qF "mivo-updater-cli (process $first)" "$RESULTS/second-json.out"

rig_wait_cli update "$first" "$start"
rig_stop_unit usb
rig_expect_completed "$RESULTS/rom-usb.bin"
rig_done

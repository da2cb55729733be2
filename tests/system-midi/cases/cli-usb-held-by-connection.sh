# The USB unit's port held by a connection in the ALSA sequencer: a virtual
# keyboard's port (the simulator's --virtual) connected to it with aconnect,
# which the kernel's MIDI driver serves by holding the card's raw output,
# with no program left to close. The updater refuses the port with the
# system's own text first, then says it is held by that connection and how
# to remove it, on stderr and in --json. Once the connection is removed, the
# same update completes, the ROM exact.
# rig-timeout: 180
source "$MIVO_RIG/lib.sh"

rig_make_usb_unit "K7r Rig"
rig_capture_holders free
keyboard="Rig Keyboard"
rig_connect_keyboard "$keyboard" "$RIG_USB_PORT"
from="$RIG_KEYBOARD_FROM" to="$RIG_KEYBOARD_TO"
rig_capture_holders aconnect

rig_start_unit usb "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-usb.bin"
rig_run_cli refused --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_expect "the refused updater exits 4" test "$RIG_CLI_STATUS" = 4
rig_expect "the system's own text comes first" \
    test "$(head -n 1 "$RESULTS/refused.err")" = "ERROR: Can't open MIDI Out device."
rig_expect "it names a connection in the ALSA sequencer" grep -q "a connection in the ALSA sequencer" "$RESULTS/refused.err"
rig_expect "it names the connection's sender" grep -qF "\"$keyboard\" ($from)" "$RESULTS/refused.err"
rig_expect "it says how to remove it" grep -qF "aconnect -d $from $to" "$RESULTS/refused.err"
rig_run_cli refused-json --json --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_expect "--json's outcome names the connection" \
    grep -q '"event": *"outcome".*a connection in the ALSA sequencer' "$RESULTS/refused-json.out"

aconnect -d "$from" "$to"
rig_run_cli update --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_stop_units

rig_expect_completed "$RESULTS/rom-usb.bin"
rig_done

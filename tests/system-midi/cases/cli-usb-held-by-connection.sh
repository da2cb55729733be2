# The USB unit's port held by a connection in the ALSA sequencer: a virtual
# keyboard's port (the simulator's --virtual) connected to it with aconnect,
# which the kernel's MIDI driver serves by holding the card's raw output,
# with no program left to close. The updater goes around it through the
# sequencer and says so on stderr; the update completes, the ROM exact, no
# overrun, with --json too. What the kernel says of the holder is kept.
# rig-timeout: 180
source "$MIVO_RIG/lib.sh"

rig_make_usb_unit "K7r Rig"
rig_capture_holders free
rig_connect_keyboard "Rig Keyboard" "$RIG_USB_PORT"
rig_capture_holders aconnect

overruns="$(rig_overruns)"
rig_start_unit usb "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-usb.bin"
rig_run_cli update-json --json --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
json_completed() { grep '"event": *"outcome"' "$RESULTS/update-json.out" | grep -q 'Firmware update completed!'; }
rig_expect "--json's update completes" json_completed
rig_expect "it says it goes around the holder" grep -q "sending through the ALSA sequencer beside it" "$RESULTS/update-json.err"
rig_run_cli update --in "$RIG_USB_PORT" --out "$RIG_USB_PORT"
rig_stop_units
rig_show_overruns "$overruns"

rig_expect_completed "$RESULTS/rom-usb.bin"
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_done

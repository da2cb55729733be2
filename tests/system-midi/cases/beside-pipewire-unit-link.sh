# The USB unit updated while PipeWire and WirePlumber run with a MIDI link to
# the unit (from a virtual keyboard's port): PipeWire's "PipeWire-RT-Event"
# client then connects to and from every port, and its process holds the
# card's raw output. The update goes through the sequencer beside it and
# completes, the ROM exact, no overrun.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

rig_make_usb_unit "K7r Rig"
"$RIG_BIN/mivo-device-sim" --virtual "Rig Keyboard" > "$RESULTS/unit-keyboard.log" 2>&1 &
RIG_UNIT_PID[keyboard]=$!
rig_wait_for_port "Rig Keyboard"
rig_start_pipewire
rig_pipewire_link "Rig Keyboard" "$RIG_USB_PORT"
rig_wait_until 30 "PipeWire to hold the unit's raw output" rig_raw_output_owned "$RIG_USB_HOST_CARD"
rig_keep_proc pipewire-unit-link
rig_update_beside
rig_done

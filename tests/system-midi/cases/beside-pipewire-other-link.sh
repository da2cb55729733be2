# The USB unit updated while PipeWire and WirePlumber run with one MIDI link
# between two other ports (two virtual keyboards): that one link is enough
# for PipeWire's "PipeWire-RT-Event" client to connect to and from every
# port, the unit's among them, and to hold the card's raw output. The update
# goes through the sequencer beside it and completes, the ROM exact, no
# overrun.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

rig_make_usb_unit "K7r Rig"
for keyboard in "Rig Keyboard A" "Rig Keyboard B"; do
    "$RIG_BIN/mivo-device-sim" --virtual "$keyboard" > "$RESULTS/unit-$keyboard.log" 2>&1 &
    RIG_UNIT_PID[$keyboard]=$!
    rig_wait_for_port "$keyboard"
done
rig_start_pipewire
rig_pipewire_link "Rig Keyboard A" "Rig Keyboard B"
rig_wait_until 30 "PipeWire to hold the unit's raw output" rig_raw_output_owned "$RIG_USB_HOST_CARD"
rig_keep_proc pipewire-other-link
rig_update_beside
rig_done

# The USB unit updated while a connection in the ALSA sequencer writes to
# it: a virtual keyboard's port (the simulator's --virtual) connected to the
# unit's port with aconnect. The kernel's MIDI driver holds the card's raw
# output for that connection, with no program left to close; the update goes
# through the sequencer beside it and completes, the ROM exact, no overrun.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

rig_make_usb_unit "K7r Rig"
rig_connect_keyboard "Rig Keyboard" "$RIG_USB_PORT"
rig_keep_proc aconnect
rig_update_beside
rig_done

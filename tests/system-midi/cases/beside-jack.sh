# The USB unit updated while JACK runs (its dummy driver) with a2jmidid -e,
# whose thread holds every card's raw output and input for its bridge of the
# sequencer's ports: the update goes through the sequencer beside it and
# completes, the ROM exact, no overrun.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"

rig_make_usb_unit "K7r Rig"
rig_start_jack_bridge
rig_keep_proc a2jmidid
rig_update_beside
rig_done

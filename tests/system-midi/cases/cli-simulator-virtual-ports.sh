# The updater and the simulator both on sequencer ports of their own: the
# simulator's --virtual ports, which the updater finds by name as it finds
# another program's. Every byte goes through the sequencer, client to
# client, a code packet as one event: the ROM exact.
# rig-timeout: 120
source "$MIVO_RIG/lib.sh"

rig_load_virmidi   # the sequencer, and other ports beside ours
name="K7r Virtual Unit"
"$RIG_BIN/mivo-device-sim" --virtual "$name" --rom-out "$RESULTS/rom-virtual.bin" > "$RESULTS/unit.log" 2>&1 &
unit=$!
rig_wait_for_port "$name"
rig_run_cli update --in "$name" --out "$name"
kill -INT "$unit"
rig_wait_until 20 "the simulator to end" rig_ended "$unit"
wait "$unit" || true

rig_expect_completed "$RESULTS/rom-virtual.bin"
rig_done

# The baseline: mivo-updater-cli updates a unit on a virtual MIDI port named
# as --list shows it; the ROM exact.
# rig-timeout: 120
source "$MIVO_RIG/lib.sh"

rig_load_virmidi
port="${RIG_VIRMIDI_PORTS[0]}"
rig_start_unit virtual "${RIG_VIRMIDI_RAW[0]}" --rom-out "$RESULTS/rom-virtual.bin"
rig_run_cli update --in "$port" --out "$port" --log "$RESULTS/transcript.log"
rig_stop_unit virtual

rig_expect_completed "$RESULTS/rom-virtual.bin"
rig_done

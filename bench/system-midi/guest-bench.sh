# Inside the rig's guest (see bench/system-midi/run.sh): whole CLI updates
# timed over pipes, over the USB unit, and over the USB unit behind a
# DIN-paced cable; then the same two to the USB unit with a2jmidid holding
# its raw output (through the sequencer, paced by the card's room), and
# DIN_RUNS of them at a DIN cable's own pace (31,250 baud). Writes
# RESULTS/bench.json.
# Usage (by run.sh): guest-bench.sh RUNS BAUD DIN_RUNS
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/beside.sh"
runs="$1" baud="$2" din_runs="$3"

wall=""
timed() {  # COMMAND...: its wall time in seconds into $wall; the command must succeed
    local started
    started="$(date +%s.%N)"
    "$@" > "$RESULTS/last-run.log" 2>&1 || rig_fail "a benchmarked update failed: $(tail -3 "$RESULTS/last-run.log")"
    wall="$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')"
}

# The bytes both ways of one whole update, from its transcript: a healthy
# update's messages do not depend on the link.
bytes_of_transcript() {
    awk -F'\t' '!/^#/ { total += split($4, bytes, " ") } END { print total }' "$1"
}

update_over_pipes() { rig_cli --device-cmd "$RIG_BIN/mivo-device-sim" --stdio; }
update_usb_unit() { rig_cli --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" "$@"; }

# One unit per run: each starts from a blank ROM, as a real unit's update does.
timed_usb_update() {  # [mivo-device-sim OPTION...]
    rig_start_unit bench "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/bench.rom" "$@"
    timed update_usb_unit
    rig_stop_unit bench
    rig_rom_exact "$RESULTS/bench.rom"
}

rig_start_udev
rig_make_usb_unit "K7r Bench"

rig_start_unit bench "$RIG_USB_GADGET_RAW"
update_usb_unit --log "$RESULTS/transcript.log" > /dev/null
rig_stop_unit bench
bytes="$(bytes_of_transcript "$RESULTS/transcript.log")"

pipes=() usb=() paced=()
for _ in $(seq "$runs"); do
    timed update_over_pipes; pipes+=("$wall")
    timed_usb_update; usb+=("$wall")
    timed_usb_update --baud "$baud"; paced+=("$wall")
done

rig_start_jack_bridge
beside=() beside_paced=() beside_din=()
for _ in $(seq "$runs"); do
    timed_usb_update; beside+=("$wall")
    timed_usb_update --baud "$baud"; beside_paced+=("$wall")
done
for _ in $(seq "$din_runs"); do
    timed_usb_update --baud 31250; beside_din+=("$wall")
done
overruns="$(rig_overruns)"

list() { local IFS=,; echo "$*"; }
cat > "$RESULTS/bench.json" <<JSON
{ "runs": $runs, "baud": $baud, "bytesBothWays": $bytes, "overruns": $overruns,
  "pipesSeconds": [$(list "${pipes[@]}")],
  "usbSeconds": [$(list "${usb[@]}")],
  "dinPacedSeconds": [$(list "${paced[@]}")],
  "besideUsbSeconds": [$(list "${beside[@]}")],
  "besideDinPacedSeconds": [$(list "${beside_paced[@]}")],
  "besideDinSeconds": [$(list "${beside_din[@]}")] }
JSON
cat "$RESULTS/bench.json"

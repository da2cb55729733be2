#!/usr/bin/env bash
# The updater's speed on the kernel's own MIDI stack, in the rig's virtual
# machine (not a test: its figures depend on the machine, and the machine is
# emulated). Three whole CLI updates, in one guest, for each of:
# - over pipes to mivo-device-sim --stdio: the engine and the programs alone;
# - to the USB MIDI unit (the kernel's gadget on its dummy host controller,
#   snd-usb-audio on the host side): the ratio to the pipes is what the
#   system's MIDI stack costs;
# - to the USB unit behind a DIN-paced cable: the device program at --baud
#   312500 (a DIN cable's bytes at ten times its speed, to keep the run
#   short) on the unit's end; the ratio of wall time to the cable's time for
#   every byte both ways. What the update takes beyond the cable's time (the
#   programs, the engine's listening, the kernel's path) does not shrink
#   with a faster cable: added to the cable time at 31,250 baud it gives the
#   ratio of a DIN-cable update, as the web page's benchmark reckons it.
# - the same two to the USB unit while JACK's a2jmidid -e holds its raw
#   output: through the sequencer, each piece sent once the card's output
#   buffer has room for it; the ratio to the raw device's update is what
#   going around the holder costs;
# - and --din-runs N updates (default 1) beside a2jmidid with the device
#   program at a DIN cable's own 31,250 baud, against the cable's time
#   (each takes above four minutes).
# Prints the medians and ratios, and writes build/system-midi/bench.json.
# Usage: bench/system-midi/run.sh [--runs N] [--din-runs N]   (after building the plain tree)
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
runs=3 din_runs=1
while [ $# -ge 2 ]; do
    case "$1" in
        --runs) runs="$2" ;;
        --din-runs) din_runs="$2" ;;
        *) echo "bench/system-midi/run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
baud=312500

results="$repo/build/system-midi/runs/bench"
bash "$repo/tests/system-midi/boot.sh" --timeout $((1800 + 600 * din_runs)) --results "$results" \
    "$repo/bench/system-midi/guest-bench.sh" "$runs" "$baud" "$din_runs" > /dev/null
cp "$results/bench.json" "$repo/build/system-midi/bench.json"

python3 - "$results/bench.json" <<'PY'
import json, statistics, sys
figures = json.load(open(sys.argv[1]))
median = {key: statistics.median(figures[key]) for key in figures
          if key.endswith("Seconds") and figures[key]}
cable = figures["bytesBothWays"] * 10 / figures["baud"]
print(f"whole CLI update, median of {figures['runs']} runs, in the emulated machine:")
print(f"  over pipes:           {median['pipesSeconds']:.3f} s")
print(f"  to the USB unit:      {median['usbSeconds']:.3f} s, {median['usbSeconds'] / median['pipesSeconds']:.2f} x the pipes")
print(f"  DIN-paced at {figures['baud']} baud: {median['dinPacedSeconds']:.3f} s against {cable:.3f} s of cable time "
      f"({figures['bytesBothWays']} bytes), ratio {median['dinPacedSeconds'] / cable:.4f}")
din = cable * figures["baud"] / 31250
print(f"  a DIN cable at 31250 baud: {din:.1f} s of cable time, ratio {(din + median['dinPacedSeconds'] - cable) / din:.4f}")
print(f"beside a2jmidid -e, which holds the USB unit's raw output (through the sequencer, paced by the card's room):")
print(f"  to the USB unit:      {median['besideUsbSeconds']:.3f} s, "
      f"{median['besideUsbSeconds'] / median['usbSeconds']:.3f} x the raw device's")
print(f"  DIN-paced at {figures['baud']} baud: {median['besideDinPacedSeconds']:.3f} s, "
      f"{median['besideDinPacedSeconds'] / median['dinPacedSeconds']:.4f} x the raw device's, "
      f"ratio {median['besideDinPacedSeconds'] / cable:.4f} to the cable")
if "besideDinSeconds" in median:
    print(f"  at 31250 baud:        {median['besideDinSeconds']:.3f} s against {din:.3f} s of cable time, "
          f"ratio {median['besideDinSeconds'] / din:.4f} (median of {len(figures['besideDinSeconds'])})")
print(f"  'MIDI output buffer overrun' in the kernel's log: {figures['overruns']}")
PY

# Several units at once through one updater: the four virtual MIDI ports,
# ten runs with two units and ten with four, each run one mivo-updater-cli
# with fresh units. A run passes when the updater exits 0, says every unit
# completed and every unit's ROM holds the shipped images; every run must.
# Passing runs take seconds; the time limit leaves room for twenty that each
# wait out the 30 s identity time-out, so that a failing updater still gets
# its count of passing runs.
# rig-timeout: 900
source "$MIVO_RIG/lib.sh"

rig_load_virmidi
runs=10

one_run() {  # UNITS RUN: the run's outcome in $run_passed
    local units="$1" run="$2" i
    local name="units$units-run$run"
    local arguments=()
    for (( i = 0; i < units; i++ )); do
        rm -f "$RESULTS/rom-$name-$i.bin"
        rig_start_unit "$name-$i" "${RIG_VIRMIDI_RAW[$i]}" --rom-out "$RESULTS/rom-$name-$i.bin"
        arguments+=(--in "${RIG_VIRMIDI_PORTS[$i]}" --out "${RIG_VIRMIDI_PORTS[$i]}")
    done
    rig_run_cli "$name" "${arguments[@]}"
    for (( i = 0; i < units; i++ )); do rig_stop_unit "$name-$i"; done

    run_passed=1
    [ "$RIG_CLI_STATUS" = 0 ] || run_passed=0
    local completed
    completed="$(grep -c ": Firmware update completed!$" "$RESULTS/$name.out" || true)"
    [ "$completed" = "$units" ] || { echo "  $name: $completed of $units units completed"; run_passed=0; }
    for (( i = 0; i < units; i++ )); do
        rig_rom_exact "$RESULTS/rom-$name-$i.bin" || { echo "  $name: unit $i's ROM is not exact"; run_passed=0; }
    done
}

for units in 2 4; do
    passed=0
    for (( run = 1; run <= runs; run++ )); do
        one_run "$units" "$run"
        passed=$((passed + run_passed))
    done
    echo "$units units: $passed of $runs runs with every ROM exact"
    rig_expect "every run of $units units passed" test "$passed" = "$runs"
done
rig_done

#!/usr/bin/env bash
# Runs the cases of the rig on the kernel's own MIDI stack, each in a guest
# of its own (tests/system-midi/boot.sh), and prints one PASS or FAIL line
# per case with its duration. Exits 1 when any case failed.
# Usage: tests/system-midi/run.sh [CASE...]   (default: every cases/*.sh)
#   CASE: a name in cases/ without .sh. A case's "# rig-timeout: SECONDS"
#   line sets its guest's limit (default 180) on a quiet machine. That limit
#   and every wait of the case's are multiplied by MIVO_RIG_PATIENCE
#   (default 3): the emulated machine is several times slower on a loaded
#   host. MIVO_RIG_BIN runs the cases against the programs of another build
#   (its bin folder).
# Each case's output, serial console, unit logs and ROM dumps stay in
# build/system-midi/runs/CASE/.
set -euo pipefail
rig="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$rig/../.." && pwd)"
runs="$repo/build/system-midi/runs"

bin="${MIVO_RIG_BIN:-$repo/build/plain/bin}"
for program in mivo-updater-cli mivo-device-sim; do
    [ -x "$bin/$program" ] || { echo "run.sh: no $bin/$program; build it first:" \
        "bash scripts/build.sh plain --target mivo-updater-cli --target mivo-device-sim" >&2; exit 2; }
done

cases=()
if [ $# -gt 0 ]; then
    for name in "$@"; do cases+=("$rig/cases/${name%.sh}.sh"); done
else
    cases=("$rig"/cases/*.sh)
fi

bash "$rig/build-initramfs.sh" "$repo/build/system-midi"
export MIVO_RIG_PATIENCE="${MIVO_RIG_PATIENCE:-3}"

failed=0
stage_start=$(date +%s.%N)
for case_file in "${cases[@]}"; do
    name="$(basename "$case_file" .sh)"
    [ -f "$case_file" ] || { echo "FAIL $name: no such case ($case_file)"; failed=1; continue; }
    limit="$(sed -n 's/^# rig-timeout: *\([0-9][0-9]*\).*/\1/p' "$case_file" | head -n 1)"
    mkdir -p "$runs"
    start=$(date +%s.%N)
    status=0
    bash "$rig/boot.sh" --timeout "$((${limit:-180} * MIVO_RIG_PATIENCE))" --results "$runs/$name" "$case_file" \
        > "$runs/$name.log" 2>&1 || status=$?
    seconds="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
    if [ "$status" = 0 ]; then
        echo "PASS $name (${seconds} s)"
    else
        echo "FAIL $name (${seconds} s, status $status); its output ($runs/$name.log):"
        sed 's/^/    /' "$runs/$name.log"
        failed=1
    fi
done
echo "system-midi: $(awk -v a="$stage_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s in all"
exit "$failed"

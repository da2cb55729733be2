#!/usr/bin/env bash
# Boots Debian's kernel in QEMU (software emulation: no KVM, no display, no
# network) on the host's own files, runs one guest script as root there and
# powers off. The guest sees / read-only with a tmpfs on top, and RESULTS,
# writable, at the same path; the script's output and exit status come back
# through it. Prints the script's output; exits with its status, or 124 when
# the guest did not finish within the time limit (QEMU is killed), or 125
# when it ended without a status. The host's MIVO_RIG_* variables are set
# for the script too.
# Usage: tests/system-midi/boot.sh [--timeout SECONDS] [--results DIR] SCRIPT [ARG...]
#   --timeout: the whole boot's limit (default 300)
#   --results: the writable folder (default build/system-midi/runs/SCRIPT's
#              name); emptied first. The guest's serial console is kept in
#              RESULTS/serial.log.
# SCRIPT and RESULTS may not lie under /run or /dev: the guest has its own.
# The guest has its own /tmp too, but the checkout, RESULTS and the folders
# that MIVO_RIG_* settings name keep their paths there when they lie under
# the host's /tmp (a clone made there).
set -euo pipefail
rig="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$rig/../.." && pwd)"
out="$repo/build/system-midi"

limit=300
results=""
while [ $# -gt 0 ]; do
    case "$1" in
        --timeout) limit="$2"; shift 2 ;;
        --results) results="$2"; shift 2 ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2; }
script="$(realpath "$1")"; shift
[ -f "$script" ] || { echo "boot.sh: no script $script" >&2; exit 2; }
if [ -z "$results" ]; then
    name="$(basename "$script")"
    results="$out/runs/${name%.sh}"
fi
mkdir -p "$results"
results="$(realpath "$results")"
case "$results" in
    *[[:space:]]*) echo "boot.sh: the results folder's path may not hold spaces: $results" >&2; exit 2 ;;
esac
# The guest mounts fresh tmpfs folders there, which would hide them.
for path in "$script" "$results"; do
    case "$path" in
        /run/*|/dev/*) echo "boot.sh: the guest has its own /run and /dev: $path is out of its sight" >&2; exit 2 ;;
    esac
done
find "$results" -mindepth 1 -delete

# The host's folders the job reaches, which the guest binds back over its
# own /tmp where they lie under the host's (guest-init.sh).
{
    printf '%s\n' "$repo" "$(dirname "$script")" "$results"
    while IFS= read -r setting; do
        case "${!setting}" in /*) printf '%s\n' "${!setting}" ;; esac
    done < <(compgen -e | grep '^MIVO_RIG_' || true)
} > "$results/host-folders"

bash "$rig/build-initramfs.sh" "$out"
kernel="$(sed -n 1p "$out/kernel")"

{
    echo "cd $(printf '%q' "$repo")"
    printf 'export MIVO_REPO=%q MIVO_RIG=%q\n' "$repo" "$rig"
    # The rig's own settings (MIVO_RIG_*) go in with the job.
    while IFS= read -r setting; do
        printf 'export %q=%q\n' "$setting" "${!setting}"
    done < <(compgen -e | grep '^MIVO_RIG_' || true)
    printf 'exec bash'
    printf ' %q' "$script" "$@"
    echo
} > "$results/job"

serial="$results/serial.log"
status=0
timeout --kill-after=5 "$limit" \
    qemu-system-x86_64 -accel tcg -cpu max,-smap -smp 2 -m 2048 \
        -nic none -nographic -no-reboot \
        -kernel "$kernel" -initrd "$out/initramfs.cpio.gz" \
        -append "console=ttyS0 panic=-1 rdinit=/init mivo.stage2=$rig/guest-init.sh mivo.results=$results" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$results,mount_tag=results,security_model=none,multidevs=remap" \
        < /dev/null > "$serial" 2>&1 || status=$?

[ -f "$results/output" ] && cat "$results/output"
show_serial() {
    echo "--- the guest's serial console, last lines ($serial):" >&2
    tail -n 40 "$serial" >&2
}
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "boot.sh: the guest did not finish within $limit s; QEMU was killed" >&2
    show_serial
    exit 124
fi
if [ ! -s "$results/status" ]; then
    echo "boot.sh: the guest ended without an exit status (QEMU: $status)" >&2
    show_serial
    exit 125
fi
guest_status="$(cat "$results/status")"
[ "$guest_status" = 0 ] || show_serial
exit "$guest_status"

# mivo-updater-cli.exe, the Windows build, under Wine in the guest, where
# Wine's ALSA driver (winealsa) makes the sequencer's ports Windows MIDI
# devices: --list shows the virtual card's ports, --identify finds the unit,
# and a whole update over a virtual port leaves the ROM exact (the unit: the
# Linux mivo-device-sim on the port's raw side).
#
# Wine 8.0 ends every process that loaded its MIDI driver with SIGSEGV
# (status 139) as it exits, in Wine's own notification thread
# ("winealsa_midi_notify", "winealsa_midi_n" to the kernel). So:
# - the crash is shown to be Wine's: winmm-device-count.exe, which only counts
#   the MIDI devices, dies the same way in this guest, its core dump named
#   after that thread; with no ALSA at all, before the sound modules are
#   loaded, it and an update over pipes exit with 0, and so does the update
#   over pipes with the ports there, as it loads no MIDI driver;
# - a status of 139 stands for success only when that minimal program died
#   so in this guest and the program's own core dump names the same thread,
#   and its output must show success all the same. Any other status must be
#   the program's own.
# One Wine prefix serves the whole case: making it is most of its time.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"

WIN_BIN="${MIVO_RIG_WINDOWS_BIN:-$MIVO_REPO/build/windows/bin}"
for program in mivo-updater-cli mivo-device-sim winmm-device-count; do
    [ -f "$WIN_BIN/$program.exe" ] || rig_fail "no $WIN_BIN/$program.exe: build it first: bash scripts/build-windows.sh"
done
WINE_NOTIFY_THREAD=winealsa_midi_n

export WINEPREFIX=/tmp/rig-wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# Core dumps are named after the thread that crashed (%e) and the process (%p).
cores=/tmp/rig-cores
mkdir -p "$cores"
echo "$cores/%p.%e" > /proc/sys/kernel/core_pattern
ulimit -c unlimited

# NAME PROGRAM [ARG...]: runs PROGRAM under Wine, its stdout and stderr in
# RESULTS/NAME.out and .err; sets WINE_STATUS, and WINE_CRASH_THREAD to the
# thread its core dump names (empty without one).
wine_run() {
    local name="$1"; shift
    local start pid core
    start="$(rig_now)"
    wine "$@" > "$RESULTS/$name.out" 2> "$RESULTS/$name.err" &
    pid=$!
    rig_wait_until 120 "$name under Wine to end" rig_ended "$pid"
    WINE_STATUS=0
    wait "$pid" || WINE_STATUS=$?
    WINE_CRASH_THREAD=""
    for core in "$cores/$pid".*; do
        [ -e "$core" ] || continue
        WINE_CRASH_THREAD="${core#"$cores/$pid."}"
        rm -f "$core"
    done
    echo "$name: status $WINE_STATUS${WINE_CRASH_THREAD:+, core dump of thread $WINE_CRASH_THREAD}, $(rig_since "$start") s"
}

wine_output_has() {  # NAME LINE: RESULTS/NAME.out holds exactly this line (a C
    # program's text output ends its lines with CR LF on Windows)
    tr -d '\r' < "$RESULTS/$1.out" | grep -q -x -F "$2" || rig_fail "$1 printed no \"$2\": $(cat "$RESULTS/$1.out" "$RESULTS/$1.err")"
}

wine_exit_crash=""  # set once winmm-device-count.exe died of Wine's crash at exit here

wine_ended_well() {  # NAME: the last run exited with 0, or with Wine's crash at exit
    [ "$WINE_STATUS" = 0 ] && return 0
    if [ "$WINE_STATUS" = 139 ] && [ -n "$wine_exit_crash" ] && [ "$WINE_CRASH_THREAD" = "$WINE_NOTIFY_THREAD" ]; then
        echo "$1: the 139 is Wine's crash at exit, as winmm-device-count.exe's"
        return 0
    fi
    rig_fail "$1 ended with status $WINE_STATUS (core dump: ${WINE_CRASH_THREAD:-none}): $(cat "$RESULTS/$1.err")"
}

start="$(rig_now)"
wineboot -i > "$RESULTS/wineboot.log" 2>&1
wineserver -w
echo "the Wine prefix: $(rig_since "$start") s"

# No sound module yet: no /dev/snd/seq, so Wine has no MIDI devices.
[ ! -e /dev/snd/seq ] || rig_fail "/dev/snd/seq exists before the sound modules are loaded"
wine_run count-no-alsa "$WIN_BIN/winmm-device-count.exe"
[ "$WINE_STATUS" = 0 ] || rig_fail "with no ALSA, winmm-device-count.exe ended with status $WINE_STATUS"
wine_output_has count-no-alsa "MIDI input devices: 0"
wine_run update-pipes "$WIN_BIN/mivo-updater-cli.exe" --device-cmd "$WIN_BIN/mivo-device-sim.exe" --stdio \
    --rom-out "Z:$RESULTS/rom-pipes.bin"
[ "$WINE_STATUS" = 0 ] || rig_fail "the update over pipes ended with status $WINE_STATUS: $(cat "$RESULTS/update-pipes.err")"
wine_output_has update-pipes "Firmware update completed!"
rig_rom_exact "$RESULTS/rom-pipes.bin"

rig_load_virmidi
port="${RIG_VIRMIDI_PORTS[1]}"
# With the ports there, a run that leaves Windows MIDI alone still ends well.
wine_run update-pipes-alsa "$WIN_BIN/mivo-updater-cli.exe" --device-cmd "$WIN_BIN/mivo-device-sim.exe" --stdio
[ "$WINE_STATUS" = 0 ] || rig_fail "with ALSA, the update over pipes ended with status $WINE_STATUS"
wine_output_has update-pipes-alsa "Firmware update completed!"

# The race in Wine's exit goes either way, more often than not without the
# crash for a program that only counts (1 in 3 crashed in some guests, every
# run in others), so the minimal program has up to twenty tries: three left
# it clean now and then while the updater, which opens the ports, crashed.
for try in $(seq 1 20); do
    wine_run "count-$try" "$WIN_BIN/winmm-device-count.exe"
    tr -d '\r' < "$RESULTS/count-$try.out" | grep -q -x "MIDI output devices: [1-9][0-9]*" ||
        rig_fail "winmm-device-count.exe found no MIDI device: $(cat "$RESULTS/count-$try.out")"
    if [ "$WINE_STATUS" = 139 ] && [ "$WINE_CRASH_THREAD" = "$WINE_NOTIFY_THREAD" ]; then
        wine_exit_crash=1
        break
    fi
    [ "$WINE_STATUS" = 0 ] || rig_fail "winmm-device-count.exe ended with status $WINE_STATUS (core dump: ${WINE_CRASH_THREAD:-none})"
done
if [ -n "$wine_exit_crash" ]; then
    echo "winmm-device-count.exe died of Wine's crash at exit, in $WINE_NOTIFY_THREAD: a 139 with that thread's core dump is Wine's"
else
    echo "winmm-device-count.exe exited with 0 twenty times: every status must be the program's own"
fi

wine_run list "$WIN_BIN/mivo-updater-cli.exe" --list
wine_ended_well list
for direction in input output; do
    rig_listed "$direction" "$port" < "$RESULTS/list.out" || rig_fail "--list shows no $direction \"$port\": $(cat "$RESULTS/list.out")"
done

rig_start_unit virtual "${RIG_VIRMIDI_RAW[1]}" --rom-out "$RESULTS/rom-virtual.bin"
wine_run identify "$WIN_BIN/mivo-updater-cli.exe" --identify --in "$port" --out "$port"
wine_ended_well identify
wine_output_has identify "Identity: 4B 37 01 00 (device table entry 0)"

wine_run update "$WIN_BIN/mivo-updater-cli.exe" --log "Z:$RESULTS/update-transcript.log" --in "$port" --out "$port"
wine_ended_well update
wine_output_has update "Firmware update completed!"
rig_stop_unit virtual
rig_rom_exact "$RESULTS/rom-virtual.bin"
echo "mivo-updater-cli.exe under Wine listed, identified and updated the unit on \"$port\" with the ROM exact"

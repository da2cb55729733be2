# Sourced by every case inside the guest (bash, as root): the kernel's MIDI
# stack made ready, units made and started, and the checks the cases share.
# Every wait is bounded; rig_fail ends the case with a reason.
set -euo pipefail

RIG="${MIVO_RIG:?run the cases through tests/system-midi/run.sh}"
RESULTS="${MIVO_RESULTS:?run the cases through tests/system-midi/boot.sh}"
# The programs: the plain build's, or another build's bin folder
# (MIVO_RIG_BIN); MIVO_RIG_CLI_BIN takes the updater alone from another
# build (an older one, say), the device program staying the same.
RIG_BIN="${MIVO_RIG_BIN:-$MIVO_REPO/build/plain/bin}"
RIG_CLI_BIN="${MIVO_RIG_CLI_BIN:-$RIG_BIN}"
RIG_IMAGES="$(cd "$RIG_CLI_BIN/../share/mivo-updater" && pwd)"
RIG_PYTHON=/usr/bin/python3
[ -x "$RIG_PYTHON" ] || RIG_PYTHON=python3

rig_fail() {  # MESSAGE...: the case fails with this reason
    echo "FAIL: $*"
    exit 1
}

# The seconds since boot, with hundredths, for durations in the output.
rig_now() { cut -d' ' -f1 /proc/uptime; }
rig_since() { awk -v a="$1" -v b="$(rig_now)" 'BEGIN { printf "%.2f", b - a }'; }

# Every wait's limit is what a quiet machine needs, times the rig's patience
# (MIVO_RIG_PATIENCE, which run.sh sets): the emulated machine runs several
# times slower on a loaded host, and a step that only needs more time there
# is no failure.
RIG_PATIENCE="${MIVO_RIG_PATIENCE:-1}"

rig_wait_until() {  # SECONDS WHAT COMMAND...: until COMMAND succeeds, or fail
    local limit=$(($1 * RIG_PATIENCE)) what="$2"; shift 2
    local deadline
    deadline="$(awk -v now="$(rig_now)" -v s="$limit" 'BEGIN { print now + s }')"
    until "$@"; do
        if awk -v now="$(rig_now)" -v d="$deadline" 'BEGIN { exit !(now > d) }'; then
            rig_fail "timed out after $limit s waiting for $what"
        fi
        sleep 0.1
    done
}

#------------------------------------------------------------------------------
# The sequencer's ports

rig_not() { ! "$@"; }  # COMMAND...: succeeds when COMMAND fails

rig_has_port() {  # NAME: a sequencer port of exactly this name exists
    # (one reader of the file: grep -q ending a pipeline early would make
    # its writer fail under pipefail)
    awk -v name="$1" '
        /^  Port +[0-9]+ : "/ {
            sub(/^  Port +[0-9]+ : "/, ""); sub(/" \([^)]*\)$/, "")
            if ($0 == name) found = 1
        }
        END { exit !found }' /proc/asound/seq/clients
}

rig_wait_for_port() {  # NAME [SECONDS]
    rig_wait_until "${2:-20}" "the sequencer port \"$1\"" rig_has_port "$1"
}

rig_wait_port_gone() {  # NAME [SECONDS]
    rig_wait_until "${2:-20}" "the sequencer port \"$1\" to go" rig_not rig_has_port "$1"
}

rig_listed() {  # DIRECTION NAME: `mivo-updater-cli --list` (on stdin) shows NAME
    # among its DIRECTION (input or output) ports
    awk -v heading="MIDI $1 ports:" -v name="$2" '
        /^MIDI .* ports:$/ { inside = ($0 == heading); next }
        inside && sub(/^  [0-9]+: /, "") && $0 == name { found = 1 }
        END { exit !found }'
}

rig_seq_address() {  # NAME R|W: "CLIENT:PORT" of the port of exactly this
    # name that others read from (R) or write to (W), as aconnect takes it
    awk -v name="$1" -v want="$2" '
        /^Client +[0-9]+ : / { client = $2 }
        /^  Port +[0-9]+ : "/ {
            port = $2; flags = $0; named = $0
            sub(/.*\(/, "", flags); sub(/\)$/, "", flags)
            sub(/^  Port +[0-9]+ : "/, "", named); sub(/" \([^)]*\)$/, "", named)
            if (named == name && substr(flags, want == "R" ? 1 : 2, 1) == want) { print client ":" port; found = 1; exit }
        }
        END { exit !found }' /proc/asound/seq/clients
}

rig_raw_output_owned() {  # CARD: the card's first raw output is open (an owner PID listed)
    awk '/^Output / { output = 1; next } /^Input / { output = 0 } output && /Owner PID/ { found = 1 }
         END { exit !found }' "/proc/asound/card$1/midi0"
}

rig_capture_holders() {  # NAME: what the kernel says of the USB unit's raw device and
    # the sequencer's connections, kept as RESULTS/holders-NAME-midi0.txt and -clients.txt
    cat "/proc/asound/card$RIG_USB_HOST_CARD/midi0" > "$RESULTS/holders-$1-midi0.txt"
    cat /proc/asound/seq/clients > "$RESULTS/holders-$1-clients.txt"
    echo "--- $1: /proc/asound/card$RIG_USB_HOST_CARD/midi0"; cat "$RESULTS/holders-$1-midi0.txt"
}

rig_card_with_id() {  # ID: the number of the card with this id, or nothing
    local card
    for card in /sys/class/sound/card*; do
        [ -f "$card/id" ] && [ "$(cat "$card/id")" = "$1" ] && { echo "${card##*/card}"; return 0; }
    done
    return 1
}

rig_show_ports() {  # what the sequencer and the cards hold, for a case's output
    echo "--- /proc/asound/cards"; cat /proc/asound/cards
    echo "--- /proc/asound/seq/clients"; cat /proc/asound/seq/clients
    echo "--- aconnect -l"; aconnect -l
    echo "--- the sequencer's ports as alsa-lib reports them"; "$RIG_PYTHON" "$RIG/seq-ports.py"
}

#------------------------------------------------------------------------------
# udev (a browser lists a card's ports only once udev has initialised it):
# start it before loading the sound modules, settle after.

rig_start_udev() {
    # The USB unit's own card (rig_make_usb_unit) left uninitialised.
    mkdir -p /run/udev/rules.d
    echo 'SUBSYSTEM=="sound", KERNEL=="card*", ATTR{id}=="fmidi", ENV{SOUND_INITIALIZED}=""' \
        > /run/udev/rules.d/79-mivo-rig-unit-end.rules
    /lib/systemd/systemd-udevd --daemon
    RIG_UDEV=1
}

rig_udev_settle() {
    [ -n "${RIG_UDEV:-}" ] || return 0
    udevadm trigger --action=add --subsystem-match=sound
    udevadm settle --timeout=30
}

#------------------------------------------------------------------------------
# The virtual MIDI card: four sequencer ports whose raw sides are a unit's end.
# Sets RIG_VIRMIDI_CARD, RIG_VIRMIDI_PORTS (the sequencer ports' names) and
# RIG_VIRMIDI_RAW (the raw sides' ALSA names, hw:CARD,N,0), index 0 to 3.

rig_load_virmidi() {
    modprobe -a snd-seq snd-virmidi
    rig_wait_until 20 "the virtual MIDI card" rig_card_with_id VirMIDI >/dev/null
    RIG_VIRMIDI_CARD="$(rig_card_with_id VirMIDI)"
    RIG_VIRMIDI_PORTS=() RIG_VIRMIDI_RAW=()
    local n
    for n in 0 1 2 3; do
        # The port is named after the card's number, not a fixed 0.
        RIG_VIRMIDI_PORTS+=("VirMIDI $RIG_VIRMIDI_CARD-$n")
        RIG_VIRMIDI_RAW+=("hw:$RIG_VIRMIDI_CARD,$n,0")
        rig_wait_for_port "VirMIDI $RIG_VIRMIDI_CARD-$n"
        rig_wait_until 20 "/dev/snd/midiC${RIG_VIRMIDI_CARD}D$n" test -c "/dev/snd/midiC${RIG_VIRMIDI_CARD}D$n"
    done
    rig_udev_settle
}

#------------------------------------------------------------------------------
# A USB MIDI class-compliant unit: a gadget on the dummy host controller. The
# host sees it through snd-usb-audio as a real unit; the gadget's own card
# (id fmidi) is the unit's end. Sets RIG_USB_PORT (the host side's sequencer
# port, "PRODUCT MIDI 1"), RIG_USB_HOST_CARD and RIG_USB_HOST_RAW (its raw
# device), RIG_USB_GADGET_CARD and RIG_USB_GADGET_RAW (the unit's end).
# SPEED: "high" (the dummy controller's own, 512-byte bulk packets) or "full"
# (64-byte packets, as most USB MIDI units have): the host's USB MIDI driver
# keeps seven packets in flight, so the speed decides how much of a long
# message leaves the card's 4096-byte output buffer at once.

RIG_GADGET=/sys/kernel/config/usb_gadget/mivo-rig
# Both ends of the unit live in this one kernel, and the unit's end would be
# a sequencer port ("f_midi") on its own card, which a real host never sees.
# Chromium opens every port it lists; while the unit's program holds the raw
# device, the one of the unit's end cannot be opened, and Chromium, which
# numbers its ports before it opens them and keeps only those that opened,
# is then off by one for every port after it (the page's messages to the
# unit went to no port at all), and ends when that port leaves (the unit
# unplugged). So the unit's end is hidden: its card gets no sequencer port
# (snd-seq-midi let go of it), and udev leaves the card uninitialised
# (rig_start_udev), as Chromium matches cards to sequencer clients by count.

rig_make_usb_unit() {  # PRODUCT [SPEED]
    local product="$1" speed="${2:-high}"
    case "$speed" in
        high) modprobe dummy_hcd ;;
        full) modprobe dummy_hcd is_high_speed=0 ;;
        *) rig_fail "rig_make_usb_unit: no speed \"$speed\"" ;;
    esac
    modprobe -a configfs libcomposite usb_f_midi snd-usb-audio snd-seq-midi
    mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
    rig_wait_until 20 "a USB device controller" test -e /sys/class/udc/dummy_udc.0

    local g="$RIG_GADGET"
    mkdir "$g"
    echo 0x1d6b > "$g/idVendor"     # Linux Foundation
    echo 0x0104 > "$g/idProduct"    # multifunction composite gadget
    mkdir "$g/strings/0x409"
    echo "Mivo" > "$g/strings/0x409/manufacturer"
    echo "$product" > "$g/strings/0x409/product"
    echo "0001" > "$g/strings/0x409/serialnumber"
    mkdir "$g/configs/c.1" "$g/functions/midi.usb0"
    ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
    echo dummy_udc.0 > "$g/UDC"

    RIG_USB_PORT="$product MIDI 1"
    rig_wait_until 30 "the gadget's card" rig_card_with_id fmidi >/dev/null
    RIG_USB_GADGET_CARD="$(rig_card_with_id fmidi)"
    rig_wait_for_port f_midi 30
    echo "seq-midi-$RIG_USB_GADGET_CARD-0" > /sys/bus/snd_seq/drivers/snd_seq_midi/unbind
    rig_wait_port_gone f_midi
    rig_wait_for_port "$RIG_USB_PORT" 30
    RIG_USB_GADGET_RAW="hw:$RIG_USB_GADGET_CARD,0,0"
    RIG_USB_HOST_CARD="$(rig_usb_host_card)"
    RIG_USB_HOST_RAW="hw:$RIG_USB_HOST_CARD,0,0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_HOST_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_HOST_CARD}D0"
    rig_udev_settle
}

rig_usb_host_card() {  # the card snd-usb-audio made for the gadget (or the emulated interface: the same ids)
    local card
    for card in /proc/asound/card[0-9]*; do
        [ "$(cat "$card/usbid" 2>/dev/null)" = "1d6b:0104" ] && { echo "${card##*/card}"; return 0; }
    done
    rig_fail "no USB card for the gadget in /proc/asound"
}

# A unit behind a USB MIDI interface with a DIN cable: usb-din-interface.py,
# a full-speed USB MIDI device on USB/IP's virtual host controller that takes
# each USB packet only once its cable (BAUD) has carried the one before, so
# the host waits as it does for a real interface; mivo-device-sim --stdio is
# the unit at the cable's end. Sets RIG_USB_PORT, RIG_USB_HOST_CARD and
# RIG_USB_HOST_RAW as rig_make_usb_unit does; the unit's log is
# RESULTS/unit-NAME.log, the interface's RESULTS/interface-NAME.log.
rig_start_din_interface_unit() {  # NAME PRODUCT BAUD [INTERFACE-OPTION...] -- [mivo-device-sim OPTION...]
    local name="$1" product="$2" baud="$3"; shift 3
    local options=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    modprobe -a vhci-hcd snd-usb-audio snd-seq-midi
    "$RIG_PYTHON" "$RIG/usb-din-interface.py" --product "$product" --baud "$baud" \
        --log "$RESULTS/interface-$name.log" "${options[@]}" -- \
        "$RIG_BIN/mivo-device-sim" --stdio "$@" > "$RESULTS/unit-$name.log" 2>&1 &
    RIG_UNIT_PID[$name]=$!
    RIG_USB_PORT="$product MIDI 1"
    rig_wait_for_port "$RIG_USB_PORT" 30
    RIG_USB_HOST_CARD="$(rig_usb_host_card)"
    RIG_USB_HOST_RAW="hw:$RIG_USB_HOST_CARD,0,0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_HOST_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_HOST_CARD}D0"
}

rig_raw_output_queued() {  # CARD: the bytes its raw MIDI output holds now (0 when closed)
    awk '/^Output/ { output = 1 } /^Input/ { output = 0 }
         output && /Buffer size/ { size = $NF } output && /Avail/ { avail = $NF }
         END { print (size == "" ? 0 : size - avail) }' "/proc/asound/card$1/midi0"
}

rig_unplug_usb_unit() {
    echo "" > "$RIG_GADGET/UDC"
    rig_wait_port_gone "$RIG_USB_PORT" 30
}

#------------------------------------------------------------------------------
# The kernel's log

rig_overruns() {  # the number of "MIDI output buffer overrun" lines so far
    dmesg | grep -c "MIDI output buffer overrun" || true
}

rig_show_overruns() {  # SINCE: how many came after SINCE, and the first few
    local since="$1" now
    now="$(rig_overruns)"
    echo "kernel log: $((now - since)) \"MIDI output buffer overrun\" line(s)"
    dmesg | awk -v since="$since" '/MIDI output buffer overrun/ && ++n > since && n <= since + 5 { print "  dmesg: " $0 }'
}

#------------------------------------------------------------------------------
# Units: mivo-device-sim on a raw device. Each has a NAME; its stderr goes to
# RESULTS/unit-NAME.log and its ROM, when asked for, to RESULTS/rom-NAME.bin.

declare -A RIG_UNIT_PID=()

# A raw MIDI input takes data only from its reader's first read or poll on:
# whatever arrives before is lost without a count. So a unit is ready once
# its program holds the device open and one of its threads waits in a poll
# or a read (the device program's only waits of that kind are on the device).
rig_unit_reading() {  # NAME DEVICE-NODE
    local pid="${RIG_UNIT_PID[$1]}" node="$2" fd task
    if rig_ended "$pid"; then
        rig_fail "the unit $1 ended before it was ready; its log: $(head -n 3 "$RESULTS/unit-$1.log")"
    fi
    local open=""
    for fd in /proc/"$pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$node" ] && open=1
    done
    [ -n "$open" ] || return 1
    for task in /proc/"$pid"/task/*; do
        case "$(cat "$task/wchan" 2>/dev/null)" in
            do_sys_poll|do_select|core_sys_select|ep_poll|snd_rawmidi_read*) return 0 ;;
        esac
    done
    return 1
}

rig_raw_node() {  # hw:CARD,DEVICE[,SUB]: /dev/snd/midiC<CARD>D<DEVICE>
    local spec="${1#hw:}"
    IFS=, read -r card device _ <<< "$spec"
    echo "/dev/snd/midiC${card}D${device}"
}

rig_start_unit() {  # NAME RAW-DEVICE [mivo-device-sim OPTION...]
    local name="$1" device="$2"; shift 2
    local log="$RESULTS/unit-$name.log"
    "$RIG_BIN/mivo-device-sim" --raw "$device" "$@" > "$log" 2>&1 &
    RIG_UNIT_PID[$name]=$!
    rig_wait_until 20 "the unit $name to read $device (its log: $log)" \
        rig_unit_reading "$name" "$(rig_raw_node "$device")"
}

rig_ended() {  # PID: the process has ended (a child not yet waited for is a zombie)
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    stat="${stat##*) }"
    [ "${stat%% *}" = Z ]
}

rig_stop_unit() {  # NAME: ends its program (Ctrl-C ends it) and waits for it
    local name="$1" pid="${RIG_UNIT_PID[$1]:-}"
    [ -n "$pid" ] || return 0
    kill -INT "$pid" 2>/dev/null || true
    rig_wait_until 20 "the unit $name to end" rig_ended "$pid"
    wait "$pid" 2>/dev/null || true
    unset "RIG_UNIT_PID[$name]"
}

# A virtual keyboard: the simulator's --virtual ports named NAME (the unit
# "keyboard", stopped as units are), its output connected with aconnect to
# the port PORT, whose card's raw output the kernel's MIDI driver then holds
# for the connection. Sets RIG_KEYBOARD_FROM and RIG_KEYBOARD_TO, the
# addresses aconnect took.
rig_connect_keyboard() {  # NAME PORT
    "$RIG_BIN/mivo-device-sim" --virtual "$1" > "$RESULTS/unit-keyboard.log" 2>&1 &
    RIG_UNIT_PID[keyboard]=$!
    rig_wait_for_port "$1"
    RIG_KEYBOARD_FROM="$(rig_seq_address "$1" R)" || rig_fail "no readable port \"$1\""
    RIG_KEYBOARD_TO="$(rig_seq_address "$2" W)" || rig_fail "no writable port \"$2\""
    aconnect "$RIG_KEYBOARD_FROM" "$RIG_KEYBOARD_TO"
}

rig_stop_units() {
    local name
    for name in "${!RIG_UNIT_PID[@]}"; do rig_stop_unit "$name"; done
}

rig_rom_exact() {  # ROM-FILE: succeeds when it holds each shipped image at its address
    "$RIG_PYTHON" "$RIG/rom-exact.py" "$1" "$RIG_IMAGES"
}

rig_cli() {  # mivo-updater-cli with these arguments
    "$RIG_CLI_BIN/mivo-updater-cli" "$@"
}

# One update run: the CLI with these arguments, its stdout and stderr kept in
# RESULTS/NAME.out and NAME.err and shown; sets RIG_CLI_STATUS and
# RIG_CLI_SECONDS (its duration).
rig_run_cli() {  # NAME ARGUMENT...
    local name="$1"; shift
    local start
    start="$(rig_now)"
    RIG_CLI_STATUS=0
    rig_cli "$@" > "$RESULTS/$name.out" 2> "$RESULTS/$name.err" || RIG_CLI_STATUS=$?
    RIG_CLI_SECONDS="$(rig_since "$start")"
    echo "$name: mivo-updater-cli exit $RIG_CLI_STATUS in $RIG_CLI_SECONDS s"
    sed "s/^/  $name stdout: /" "$RESULTS/$name.out"
    sed "s/^/  $name stderr: /" "$RESULTS/$name.err"
}

# The end of an update run in the background (the program itself, started
# with its stdout and stderr in RESULTS/NAME.out and NAME.err, so that its
# process id is the updater's): waits for it and shows its output as
# rig_run_cli does; sets RIG_CLI_STATUS.
rig_wait_cli() {  # NAME PID START
    RIG_CLI_STATUS=0
    wait "$2" || RIG_CLI_STATUS=$?
    echo "$1: mivo-updater-cli exit $RIG_CLI_STATUS in $(rig_since "$3") s"
    sed "s/^/  $1 stdout: /" "$RESULTS/$1.out"
    sed "s/^/  $1 stderr: /" "$RESULTS/$1.err"
}

#------------------------------------------------------------------------------
# Expectations: each one that fails is said and counted, and the case goes
# on, so that its output shows every way a run went wrong; rig_done ends it.

RIG_FAILED=0

rig_expect() {  # WHAT COMMAND...: COMMAND must succeed
    local what="$1"; shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        RIG_FAILED=$((RIG_FAILED + 1))
    fi
}

rig_expect_completed() {  # ROM-FILE: the last rig_run_cli named "update" completed, the ROM exact
    rig_expect "the updater exits 0" test "$RIG_CLI_STATUS" = 0
    rig_expect "the updater says it completed" grep -qx "Firmware update completed!" "$RESULTS/update.out"
    rig_expect "the ROM holds the shipped images" rig_rom_exact "$1"
}

rig_done() {
    if [ "$RIG_FAILED" -gt 0 ]; then
        echo "$RIG_FAILED expectation(s) failed"
        exit 1
    fi
    echo "every expectation held"
}


trap 'rig_stop_units' EXIT

# Sourced by every case inside the guest (bash, as root): the kernel's MIDI
# stack made ready, units made and started, and the checks the cases share.
# Every wait is bounded; rig_fail ends the case with a reason.
set -euo pipefail

RIG="${MIVO_RIG:?run the cases through tests/system-midi/run.sh}"
RESULTS="${MIVO_RESULTS:?run the cases through tests/system-midi/boot.sh}"
# The programs under test: the plain build, or another (MIVO_RIG_BIN).
RIG_BIN="${MIVO_RIG_BIN:-$MIVO_REPO/build/plain/bin}"
RIG_IMAGES="$(cd "$RIG_BIN/../share/mivo-updater" && pwd)"
RIG_PYTHON=/usr/bin/python3
[ -x "$RIG_PYTHON" ] || RIG_PYTHON=python3

rig_log() {  # MESSAGE...: one line, with the guest's uptime
    local up
    up="$(cut -d' ' -f1 /proc/uptime)"
    echo "[$up] $*"
}

rig_fail() {  # MESSAGE...: the case fails with this reason
    echo "FAIL: $*"
    exit 1
}

# The seconds since boot, with hundredths, for durations in the output.
rig_now() { cut -d' ' -f1 /proc/uptime; }
rig_since() { awk -v a="$1" -v b="$(rig_now)" 'BEGIN { printf "%.2f", b - a }'; }

rig_wait_until() {  # SECONDS WHAT COMMAND...: until COMMAND succeeds, or fail
    local limit="$1" what="$2"; shift 2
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
    grep -E '^  Port +[0-9]+ : ' /proc/asound/seq/clients | grep -q -F ": \"$1\" ("
}

rig_wait_for_port() {  # NAME [SECONDS]
    rig_wait_until "${2:-20}" "the sequencer port \"$1\"" rig_has_port "$1"
}

rig_wait_port_gone() {  # NAME [SECONDS]
    rig_wait_until "${2:-20}" "the sequencer port \"$1\" to go" rig_not rig_has_port "$1"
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
}

#------------------------------------------------------------------------------
# udev (a browser lists a card's ports only once udev has initialised it):
# start it before loading the sound modules, settle after.

rig_start_udev() {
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

RIG_GADGET=/sys/kernel/config/usb_gadget/mivo-rig

rig_make_usb_unit() {  # PRODUCT
    local product="$1"
    modprobe -a configfs dummy_hcd libcomposite usb_f_midi snd-usb-audio snd-seq-midi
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
    rig_wait_for_port "$RIG_USB_PORT" 30
    RIG_USB_GADGET_CARD="$(rig_card_with_id fmidi)"
    RIG_USB_GADGET_RAW="hw:$RIG_USB_GADGET_CARD,0,0"
    RIG_USB_HOST_CARD="$(rig_usb_host_card)"
    RIG_USB_HOST_RAW="hw:$RIG_USB_HOST_CARD,0,0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_HOST_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_HOST_CARD}D0"
    rig_udev_settle
}

rig_usb_host_card() {  # the card snd-usb-audio made for the gadget
    local card
    for card in /proc/asound/card[0-9]*; do
        [ "$(cat "$card/usbid" 2>/dev/null)" = "1d6b:0104" ] && { echo "${card##*/card}"; return 0; }
    done
    rig_fail "no USB card for the gadget in /proc/asound"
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

#------------------------------------------------------------------------------
# Units: mivo-device-sim on a raw device. Each has a NAME; its stderr goes to
# RESULTS/unit-NAME.log and its ROM, when asked for, to RESULTS/rom-NAME.bin.

declare -A RIG_UNIT_PID=()

# A raw MIDI input takes data only from its reader's first read or poll on:
# whatever arrives before is lost without a count. So a unit is ready once
# its program holds the device open and one of its threads waits there.
rig_unit_reading() {  # NAME DEVICE-NODE
    local pid="${RIG_UNIT_PID[$1]}" node="$2" fd task
    if rig_ended "$pid"; then
        rig_fail "the unit $1 ended before it was ready; its log: $(cat "$RESULTS/unit-$1.log")"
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

rig_stop_units() {
    local name
    for name in "${!RIG_UNIT_PID[@]}"; do rig_stop_unit "$name"; done
}

rig_rom_exact() {  # ROM-FILE: each shipped image at its address, or fail
    "$RIG_PYTHON" "$RIG/rom-exact.py" "$1" "$RIG_IMAGES" || rig_fail "the ROM $1 does not hold the shipped images"
}

rig_cli() {  # mivo-updater-cli with these arguments
    "$RIG_BIN/mivo-updater-cli" "$@"
}


rig_listed() {  # DIRECTION NAME: `mivo-updater-cli --list` (on stdin) shows NAME
    # among its DIRECTION (input or output) ports
    awk -v heading="MIDI $1 ports:" -v name="$2" '
        /^MIDI .* ports:$/ { inside = ($0 == heading); next }
        inside && sub(/^  [0-9]+: /, "") && $0 == name { found = 1 }
        END { exit !found }'
}

trap 'rig_stop_units' EXIT

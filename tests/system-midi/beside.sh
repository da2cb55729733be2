# Sourced after lib.sh by the cases that update the USB unit beside other
# MIDI software that Linux musicians run: a sequencer connection, JACK with
# its bridge of the sequencer's ports, PipeWire with WirePlumber. Each
# program started here is a "unit" of lib.sh's, so it is stopped (Ctrl-C)
# when the case ends.

# What the kernel says of the USB unit's raw device and of the sequencer
# (lib.sh's rig_capture_holders), and of the locks: RESULTS/holders-NAME-*.txt
# and RESULTS/holders-NAME-locks.txt.
rig_keep_proc() {  # NAME
    rig_capture_holders "$1"
    cat /proc/locks > "$RESULTS/holders-$1-locks.txt"
}

rig_has_client() {  # NAME: a sequencer client of exactly this name exists
    awk -v name="$1" '/^Client +[0-9]+ : "/ { sub(/^Client +[0-9]+ : "/, ""); sub(/" \[.*$/, ""); if ($0 == name) found = 1 }
                      END { exit !found }' /proc/asound/seq/clients
}

# JACK on its dummy driver, and a2jmidid -e, which bridges every sequencer
# port both ways and so holds every card's raw output and input.
rig_start_jack_bridge() {
    export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    jackd --no-realtime -d dummy > "$RESULTS/unit-jackd.log" 2>&1 &
    RIG_UNIT_PID[jackd]=$!
    rig_jack_up() { jack_lsp > /dev/null 2>&1; }
    rig_wait_until 30 "jackd to listen" rig_jack_up
    a2jmidid -e > "$RESULTS/unit-a2jmidid.log" 2>&1 &
    RIG_UNIT_PID[a2jmidid]=$!
    rig_wait_until 30 "a2jmidid's sequencer client" rig_has_client a2jmidid
    rig_wait_until 30 "a2jmidid to hold the unit's raw output" rig_raw_output_owned "$RIG_USB_HOST_CARD"
}

# PipeWire with WirePlumber, as Debian 12's desktop runs them, in a guest
# without systemd: a session bus, a runtime folder, and the empty folders
# whose absence makes WirePlumber 0.4 leave at start ("failed to start
# systemd logind monitor: -2"). Ready once its MIDI bridge node is there.
rig_start_pipewire() {
    mkdir -p /run/systemd/seats /run/systemd/sessions /run/systemd/users /run/systemd/machines
    export XDG_RUNTIME_DIR=/run/user/0
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    local bus
    bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2> "$RESULTS/dbus.pid")"
    export DBUS_SESSION_BUS_ADDRESS="$bus"
    pipewire > "$RESULTS/unit-pipewire.log" 2>&1 &
    RIG_UNIT_PID[pipewire]=$!
    rig_pipewire_up() { pw-cli info 0 > /dev/null 2>&1; }
    rig_wait_until 30 "pipewire to answer" rig_pipewire_up
    wireplumber > "$RESULTS/unit-wireplumber.log" 2>&1 &
    RIG_UNIT_PID[wireplumber]=$!
    rig_wait_until 60 "WirePlumber's Midi-Bridge node" rig_pipewire_has_node Midi-Bridge
}

rig_pipewire_has_node() {  # NAME
    pw-cli ls Node 2>/dev/null | grep -q "node.name = \"$1\""
}

rig_pipewire_port() {  # -o|-i TEXT: PipeWire's first output (-o) or input (-i) port whose name holds TEXT
    pw-link "$1" | grep -F -- "$2" | head -n 1
}

# A MIDI link in PipeWire's graph from the first output port whose name
# holds FROM to the first input port whose name holds TO.
rig_pipewire_link() {  # FROM TO
    local from to
    rig_wait_until 30 "PipeWire's port for \"$1\"" rig_pipewire_port -o "$1"
    rig_wait_until 30 "PipeWire's port for \"$2\"" rig_pipewire_port -i "$2"
    from="$(rig_pipewire_port -o "$1")" to="$(rig_pipewire_port -i "$2")"
    echo "pw-link \"$from\" \"$to\""
    pw-link "$from" "$to"
    pw-link -l
}

# The unit updated while the programs started before hold its port; the
# update must complete with the ROM exact and no byte dropped by the
# kernel's MIDI driver.
rig_update_beside() {
    local overruns
    overruns="$(rig_overruns)"
    rig_start_unit usb "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-usb.bin"
    rig_run_cli update --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" --log "$RESULTS/transcript.log"
    rig_stop_unit usb
    rig_show_overruns "$overruns"
    rig_expect_completed "$RESULTS/rom-usb.bin"
    rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
}

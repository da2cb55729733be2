# The updater stopped while a code packet is on its way to a USB MIDI unit
# behind a DIN cable, first the CLI (SIGINT), then the window (its close
# button): what the card's raw MIDI output still holds is dropped, so nothing
# more of the packet reaches the unit and the program ends at once instead of
# waiting for the cable. The unit is behind an emulated USB MIDI interface
# (usb-din-interface.py) whose 31,250-baud cable holds the host back as a real
# one does, and which holds its cable still for a while once code packet 3 has
# begun to arrive: most of the packet then waits in the host's raw MIDI buffer
# when the stop comes, however busy the machine. Only what the host's USB MIDI
# driver had already handed to the USB controller may still arrive.
# rig-timeout: 360
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/window.sh"

# Identity request, update mode, two erases, packet 0, an erase and packets 1
# and 2 come first: the ninth message is code packet 3.
held_message=9
held_packet="code packet 0x025000, 4096 bytes"
# Far longer than a stopped program takes to end, so that it ends while the
# cable is still held; a program that waits for the cable ends after it.
hold_seconds=6
# snd-usb-audio keeps at most 7 output transfers in flight, each a 64-byte USB
# packet at full speed: 16 events of up to 3 MIDI bytes.
in_flight_bytes=$((7 * 16 * 3))

sent_lines() { awk -F '\t' '$2 == "sent"' "$1"; }
kernel_log_has() { [ "$(dmesg | grep -c -F "$1" || true)" -gt 0 ]; }

held() { ! grep -q "the cable moves again" "$RESULTS/interface-$1.log"; }

# Waits until the unit's cable is held in the middle of code packet 3, and
# says how much of it waits in the host's raw MIDI output.
wait_for_the_held_packet() {  # UNIT
    rig_wait_until 120 "the unit $1's cable to be held at message $held_message" \
        grep -q "holding the cable" "$RESULTS/interface-$1.log"
    queued="$(rig_raw_output_queued "$RIG_USB_HOST_CARD")"
    echo "the raw MIDI output holds $queued bytes as the stop comes"
    rig_expect "most of the packet waits in the raw MIDI output at the stop" test "$queued" -gt 2000
}

# The stopped program has ended (within WAIT seconds): it must have ended
# while the cable was still held, without waiting for what it had queued.
expect_ended_at_once() {  # UNIT PID WHAT
    local stopped
    stopped="$(rig_now)"
    rig_wait_until 60 "$3 to end" rig_ended "$2"
    local still_held=0
    held "$1" || still_held=1
    echo "$3 ended $(rig_since "$stopped") s after the stop"
    rig_expect "$3 ended while the cable was still held" test "$still_held" = 0
}

# Nothing more reached the unit than the controller held, and never the
# packet whole; the updater sent nothing after it.
expect_nothing_more_reached() {  # UNIT TRANSCRIPT
    rig_wait_until 60 "the unit $1's cable to move again" rig_not held "$1"
    sleep 3 # what is still on its way arrives in a tenth of a second
    rig_stop_unit "$1"
    local after
    after="$(sed -n 's/.* bytes in all, \([0-9]*\) after the hold began$/\1/p' "$RESULTS/interface-$1.log")"
    echo "the unit $1 received $after bytes after its cable was held (the controller held at most $in_flight_bytes)"
    rig_expect "nothing reached the unit $1 beyond what the controller held" test "${after:-99999}" -le "$in_flight_bytes"
    rig_expect "the unit $1 never received $held_packet whole" \
        rig_not grep -q -F "$held_packet" "$RESULTS/unit-$1.log"
    rig_expect "the updater sent nothing after $held_packet" \
        test "$(sent_lines "$2" | wc -l)" = "$held_message"
    rig_expect "the message held was $held_packet" \
        test "$(sent_lines "$2" | sed -n "${held_message}p" | cut -f5)" = "$held_packet"
}

overruns="$(rig_overruns)"

#------------------------------------------------------------------------------
echo "--- the CLI, stopped by SIGINT"
export XDG_STATE_HOME="$RESULTS/cli-state"
rig_start_din_interface_unit cli "K7r Rig" 31250 --hold-at-message "$held_message" --hold-seconds "$hold_seconds" -- --log
# The program itself in the background: a shell function there would ignore the signal.
"$RIG_CLI_BIN/mivo-updater-cli" --log "$RESULTS/cli-transcript.log" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" \
    > "$RESULTS/cli.out" 2> "$RESULTS/cli.err" &
cli_pid=$!
wait_for_the_held_packet cli
kill -INT "$cli_pid"
expect_ended_at_once cli "$cli_pid" "the CLI"
status=0
wait "$cli_pid" || status=$?
sed 's/^/  cli stderr: /' "$RESULTS/cli.err"
rig_expect "the CLI ended with status 130" test "$status" = 130
rig_expect "the CLI said \"ERROR: Update cancelled.\"" grep -q -x -F "ERROR: Update cancelled." "$RESULTS/cli.err"
expect_nothing_more_reached cli "$RESULTS/cli-transcript.log"

#------------------------------------------------------------------------------
echo "--- the window, closed"
rig_start_display
rig_start_din_interface_unit window "K7r Rig" 31250 --hold-at-message "$held_message" --hold-seconds "$hold_seconds" -- --log
rig_start_window
rig_choose_port input "$RIG_USB_PORT"
rig_choose_port output "$RIG_USB_PORT"
rig_click_execute
wait_for_the_held_packet window
rig_shot "$RIG_WINDOW_AREA" "$RESULTS/window-before-close.png"
rig_click_close_button
expect_ended_at_once window "$RIG_WINDOW_PID" "the window's program"
status=0
wait "$RIG_WINDOW_PID" || status=$?
rig_expect "the window's program ended with status 0" test "$status" = 0
transcript="$(compgen -G "$XDG_STATE_HOME/mivo-updater/transcripts/*.log" | head -n 1)"
rig_expect "the window's history recorded \"Update cancelled.\"" \
    test "$(rig_history_field 1 message)" = "Update cancelled."
expect_nothing_more_reached window "$transcript"

rig_show_overruns "$overruns"
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_expect "no raw MIDI drain error" rig_not kernel_log_has "rawmidi drain error"
rig_done

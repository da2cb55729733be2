# A USB MIDI unit unplugged in the middle of an update (its gadget unbound
# from the USB controller), for the CLI and then for the window: both end
# with "Device disconnected." (the CLI's ERROR line, the window's box), and
# neither sends anything after the unplug. The unit leaves code packet 3
# unanswered, so the updater is waiting for its reply, or re-sending it, when
# the unit goes; its transcript, in which a message's line is written before
# the message goes out, is read at the unplug and again at the end.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/window.sh"

silent_packet=3
packet_address=0x025000   # code packet 3's, the unit's log and the transcripts name it so

rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig"

sent_lines() { awk -F '\t' '$2 == "sent"' "$1"; }

# Waits until the unit has received the packet it leaves unanswered, then
# unplugs it and keeps the transcript's sent lines as they were then.
unplug_during_packet() {  # UNIT TRANSCRIPT
    rig_wait_until 60 "the unit $1 to receive code packet $silent_packet" \
        grep -q "(packet $silent_packet, send 1)" "$RESULTS/unit-$1.log"
    echo "" > "$RIG_GADGET/UDC"
    sent_lines "$2" > "$RESULTS/sent-at-unplug-$1.txt"
    echo "unplugged after $(wc -l < "$RESULTS/sent-at-unplug-$1.txt") sent messages"
    rig_wait_port_gone "$RIG_USB_PORT" 30
}

# Nothing was sent after the unplug, and the unit received no more of the
# packet than had gone out by then.
nothing_sent_after_unplug() {  # UNIT TRANSCRIPT
    sent_lines "$2" | diff "$RESULTS/sent-at-unplug-$1.txt" - > "$RESULTS/sent-after-unplug-$1.txt" ||
        rig_fail "sent after the unplug: $(cut -c1-160 "$RESULTS/sent-after-unplug-$1.txt")"
    local last sent received
    last="$(tail -n 1 "$RESULTS/sent-at-unplug-$1.txt" | cut -f5)"
    [ "$last" = "code packet $packet_address, 4096 bytes" ] || rig_fail "the last message sent was \"$last\""
    sent="$(grep -c -F "code packet $packet_address" "$RESULTS/sent-at-unplug-$1.txt")"
    received="$(grep -c "(packet $silent_packet, send" "$RESULTS/unit-$1.log")"
    [ "$received" -le "$sent" ] || rig_fail "the unit received code packet $silent_packet $received times; it was sent $sent times"
    echo "code packet $silent_packet: sent $sent times, received $received times, nothing sent after the unplug"
}

replug_usb_unit() {
    echo dummy_udc.0 > "$RIG_GADGET/UDC"
    rig_wait_for_port "$RIG_USB_PORT" 30
    rig_wait_until 30 "the gadget's card" rig_card_with_id fmidi > /dev/null
    RIG_USB_GADGET_CARD="$(rig_card_with_id fmidi)"
    RIG_USB_GADGET_RAW="hw:$RIG_USB_GADGET_CARD,0,0"
    rig_wait_until 20 "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0" test -c "/dev/snd/midiC${RIG_USB_GADGET_CARD}D0"
    rig_udev_settle
}

#------------------------------------------------------------------------------
echo "--- the CLI"
export XDG_STATE_HOME="$RESULTS/cli-state"
rig_start_unit cli "$RIG_USB_GADGET_RAW" --silent "packet@$silent_packet" --log
start="$(rig_now)"
rig_cli --log "$RESULTS/cli-transcript.log" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" \
    > "$RESULTS/cli.out" 2> "$RESULTS/cli.err" &
cli_pid=$!
unplug_during_packet cli "$RESULTS/cli-transcript.log"
unplugged="$(rig_now)"
rig_wait_until 60 "the CLI to end" rig_ended "$cli_pid"
status=0
wait "$cli_pid" || status=$?
echo "the CLI ended with status $status $(rig_since "$unplugged") s after the unplug ($(rig_since "$start") s in all)"
nothing_sent_after_unplug cli "$RESULTS/cli-transcript.log"
grep -q -x -F "ERROR: Device disconnected." "$RESULTS/cli.err" ||
    rig_fail "the CLI printed no \"ERROR: Device disconnected.\": $(cat "$RESULTS/cli.err")"
[ "$status" = 1 ] || rig_fail "the CLI ended with status $status, not 1"
rig_stop_unit cli

#------------------------------------------------------------------------------
echo "--- the window"
replug_usb_unit
rig_start_display
rig_start_unit window "$RIG_USB_GADGET_RAW" --silent "packet@$silent_packet" --log
rig_start_window
rig_choose_port input "$RIG_USB_PORT"
rig_choose_port output "$RIG_USB_PORT"
start="$(rig_now)"
rig_click_execute
transcripts="$XDG_STATE_HOME/mivo-updater/transcripts"
rig_wait_until 30 "the update's transcript" compgen -G "$transcripts/*.log.part" > /dev/null
transcript="$(compgen -G "$transcripts/*.log.part")"
unplug_during_packet window "$transcript"
unplugged="$(rig_now)"
rig_wait_box 60
echo "the box \"$RIG_BOX_TITLE\" came $(rig_since "$unplugged") s after the unplug ($(rig_since "$start") s in all)"
rig_shot "$RIG_BOX_AREA" "$RESULTS/window-unplugged.png"
text="$(rig_box_text)"
echo "$text"
grep -q -x -F "Device disconnected." <<< "$text" || rig_fail "the box does not read \"Device disconnected.\""
[ "$(rig_history_field 1 message)" = "Device disconnected." ] ||
    rig_fail "the history records \"$(rig_history_field 1 message)\""
rig_dismiss_box
# The transcript is complete once the update has ended: renamed without .part.
nothing_sent_after_unplug window "${transcript%.part}"
rig_window_exits
rig_stop_unit window
echo "both ended with \"Device disconnected.\" and sent nothing after the unplug"

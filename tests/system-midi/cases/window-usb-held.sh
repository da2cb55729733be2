# The window refusing the USB unit's port while a connection in the ALSA
# sequencer holds it (a virtual keyboard's port connected with aconnect): the
# box shows the system's own text first, then who holds the port and how to
# remove the connection. A screenshot of the box stays in the results.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/window.sh"

rig_make_usb_unit "K7r Rig"
rig_connect_keyboard "Rig Keyboard" "$RIG_USB_PORT"
from="$RIG_KEYBOARD_FROM" to="$RIG_KEYBOARD_TO"
rig_start_display
rig_start_unit usb "$RIG_USB_GADGET_RAW"
rig_start_window

rig_choose_port input "$RIG_USB_PORT"
rig_choose_port output "$RIG_USB_PORT"
rig_click_execute
rig_wait_box 60
text="$(rig_box_text)"
echo "the box (\"$RIG_BOX_TITLE\") reads:"; echo "$text"
rig_shot "$RIG_BOX_AREA" "$RESULTS/window-usb-held.png"
rig_expect "the box is a failure's" test "$RIG_BOX_TITLE" = ERROR
# The box's lines as read: its title, then its text.
rig_expect "the system's own text comes first" test "$(sed -n 2p <<< "$text")" = "Can't open MIDI Out device."
# The box wraps its lines: the words are looked for in the text joined again.
joined="$(tr '\n' ' ' <<< "$text")"
rig_expect "it names a connection in the ALSA sequencer" grep -q "a connection in the ALSA sequencer" <<< "$joined"
rig_expect "it says how to remove it" grep -qF "aconnect -d $from $to" <<< "$joined"
rig_dismiss_box
rig_window_exits
rig_stop_units
rig_done

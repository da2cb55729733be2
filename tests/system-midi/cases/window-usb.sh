# The window updating a USB MIDI unit, driven as a user drives it: its two
# lists show the system's ports by the names aconnect gives them, the unit's
# port is chosen in both, "Execute" is pressed and the completion box
# dismissed. The ROM must be exact and the kernel must report no MIDI output
# buffer overrun. Screenshots of the window with the unit's ports chosen and
# of the box that ends the update stay in the results.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/window.sh"

rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig"
rig_start_display
rig_start_unit usb "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-usb.bin" --log
overruns_before="$(rig_overruns)"
rig_start_window

for list in input output; do
    case "$list" in input) flag=-i ;; output) flag=-o ;; esac
    shown="$(rig_list_shown "$list")"
    listed="$(rig_aconnect_ports "$flag")"
    echo "--- the $list list shows:"; echo "$shown"
    [ "$shown" = "$listed" ] || rig_fail "the $list list shows other names than aconnect $flag:
$listed"
done

# What the kernel lost between the host card and the unit's end, for a
# failure's report: the host card's transmit count against the unit's receive.
usb_bytes_lost() {
    local sent received
    sent="$(awk '/Tx bytes/ { print $4; exit }' "/proc/asound/card$RIG_USB_HOST_CARD/midi0")"
    received="$(awk '/Rx bytes/ { print $4; exit }' "/proc/asound/card$RIG_USB_GADGET_CARD/midi0")"
    echo $(( ${sent:-0} - ${received:-0} ))
}

rig_choose_port input "$RIG_USB_PORT"
rig_choose_port output "$RIG_USB_PORT"
rig_shot "$RIG_WINDOW_AREA" "$RESULTS/window-usb-chosen.png"
start="$(rig_now)"
rig_click_execute
rig_wait_box 120
seconds="$(rig_since "$start")"
text="$(rig_box_text)"
outcome="$(rig_history_field 1 message)"
echo "the update: \"$outcome\" after $seconds s; the box (\"$RIG_BOX_TITLE\") reads:"; echo "$text"
grep -q -x -F "$outcome" <<< "$text" || rig_fail "the box does not show the recorded outcome \"$outcome\""
rig_shot "$RIG_BOX_AREA" "$RESULTS/window-usb-ended.png"
[ "$outcome" = "Firmware update completed!" ] ||
    rig_fail "the update ended with \"$outcome\" (bytes the kernel lost between the host card and the unit: $(usb_bytes_lost))"
rig_dismiss_box

for field in input_port output_port; do
    [ "$(rig_history_field 1 "$field")" = "$RIG_USB_PORT" ] ||
        rig_fail "the history records $field \"$(rig_history_field 1 "$field")\", not \"$RIG_USB_PORT\""
done
overruns="$(( $(rig_overruns) - overruns_before ))"
[ "$overruns" = 0 ] || rig_fail "$overruns \"MIDI output buffer overrun\" lines in the kernel's log"
rig_stop_unit usb
rig_rom_exact "$RESULTS/rom-usb.bin"
rig_window_exits
echo "the window updated \"$RIG_USB_PORT\" with the ROM exact and no overrun"

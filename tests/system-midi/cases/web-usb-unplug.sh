# The USB unit unplugged (its gadget's UDC emptied) in the middle of the
# page's update, in headless Chromium over the browser's own Web MIDI: the
# page ends with "Device disconnected." and the advice for a half-written
# unit, and sends nothing once the browser has reported the unit's ports
# gone. The unplug comes while the unit erases (it leaves the first erase
# unanswered, so the page is known to wait there): the browser's code
# packets reach a USB unit only now and then (the kernel drops part of them,
# web-usb.sh), so an unplug timed by them would not come at a known point.
# rig-timeout: 150
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/web.sh"

rig_web_ready
rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig" high
rig_start_unit usb "$RIG_USB_GADGET_RAW" --log --silent erase
# The identity request, update mode, then the first erase, left unanswered.
rig_page_update --port "$RIG_USB_PORT" --unplug "$RIG_GADGET/UDC" --unplug-after-sends 3 \
    --transcript "$RESULTS/transcript" --expect "Device disconnected." --advice shown --desktop-advice none ||
    rig_fail "the page's update over \"$RIG_USB_PORT\", unplugged mid-update"
rig_wait_port_gone "$RIG_USB_PORT"
echo "the unit's last line before it was unplugged: $(tail -n 1 "$RESULTS/unit-usb.log")"
grep -q 'enter update mode: status 0' "$RESULTS/unit-usb.log" ||
    rig_fail "the unit was unplugged before it answered enter update mode"
grep -q 'finish' "$RESULTS/unit-usb.log" && rig_fail "the unit was told to finish"
echo "the page ended with \"Device disconnected.\""

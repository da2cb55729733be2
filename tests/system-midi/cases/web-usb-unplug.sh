# The USB unit unplugged (its gadget's UDC emptied) while the page, in
# headless Chromium over the browser's own Web MIDI, is sending it code
# packets: the page ends with "Device disconnected." and the advice for a
# half-written unit, and sends nothing once the browser has reported the
# unit's ports gone.
# rig-timeout: 150
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/web.sh"

rig_web_ready
rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig" high
rig_start_unit usb "$RIG_USB_GADGET_RAW" --log
# The identity request, update mode and three erases, then some 55 packets.
rig_page_update --port "$RIG_USB_PORT" --unplug "$RIG_GADGET/UDC" --unplug-after-sends 60 \
    --transcript "$RESULTS/transcript" --expect "Device disconnected." --advice shown --desktop-advice none ||
    rig_fail "the page's update over \"$RIG_USB_PORT\", unplugged mid-update"
rig_wait_port_gone "$RIG_USB_PORT"
packets="$(grep -c 'code packet' "$RESULTS/unit-usb.log" || true)"
echo "the unit took $packets code packets before it was unplugged; its last line: $(tail -n 1 "$RESULTS/unit-usb.log")"
[ "$packets" -gt 0 ] || rig_fail "the unit was unplugged before any code packet reached it"
grep -q 'finish' "$RESULTS/unit-usb.log" && rig_fail "the unit was told to finish"
echo "the page ended with \"Device disconnected.\""

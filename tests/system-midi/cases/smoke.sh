# The rig itself: both kinds of unit appear, with the names and raw devices
# the other cases use, and the updater lists their ports; an unplugged USB
# unit leaves the list.
# rig-timeout: 120
source "$MIVO_RIG/lib.sh"

rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig"
rig_show_ports
echo "virtual ports: ${RIG_VIRMIDI_PORTS[*]} (raw ${RIG_VIRMIDI_RAW[*]})"
echo "USB unit: \"$RIG_USB_PORT\" (host side $RIG_USB_HOST_RAW, unit's end $RIG_USB_GADGET_RAW)"

[ "$RIG_USB_PORT" = "K7r Rig MIDI 1" ] || rig_fail "the USB unit's port is \"$RIG_USB_PORT\""
[ "$RIG_USB_HOST_CARD" != "$RIG_USB_GADGET_CARD" ] || rig_fail "one card for both ends of the USB unit"

listing="$(rig_cli --list)"
echo "--- mivo-updater-cli --list"; echo "$listing"
for port in "${RIG_VIRMIDI_PORTS[@]}" "$RIG_USB_PORT"; do
    for direction in input output; do
        rig_listed "$direction" "$port" <<< "$listing" || rig_fail "--list shows no $direction port \"$port\""
    done
done

rig_unplug_usb_unit
listing="$(rig_cli --list)"
for direction in input output; do
    rig_listed "$direction" "$RIG_USB_PORT" <<< "$listing" &&
        rig_fail "--list still shows the unplugged unit's $direction port: $listing"
    rig_listed "$direction" "${RIG_VIRMIDI_PORTS[0]}" <<< "$listing" ||
        rig_fail "--list lost \"${RIG_VIRMIDI_PORTS[0]}\" when the USB unit went"
done
echo "ports as expected"

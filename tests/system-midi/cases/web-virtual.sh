# The page in headless Chromium, over the browser's own Web MIDI (MIDI with
# SysEx granted, no stand-in), updates a unit on a virtual port: the whole
# update, the ROM exact.
# rig-timeout: 150
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/web.sh"

rig_web_ready
rig_start_udev
rig_load_virmidi
rig_start_unit virtual "${RIG_VIRMIDI_RAW[0]}" --log --rom-out "$RESULTS/rom-virtual.bin"
rig_page_update --port "${RIG_VIRMIDI_PORTS[0]}" --expect "Firmware update completed!" \
    --advice none --desktop-advice none ||
    rig_fail "the page's update over \"${RIG_VIRMIDI_PORTS[0]}\""
rig_stop_unit virtual
rig_rom_exact "$RESULTS/rom-virtual.bin"
echo "the ROM is exact"

# The page in headless Chromium, over the browser's own Web MIDI, updates a
# USB MIDI unit on a high-speed link (512-byte packets), as the dummy
# controller makes it; mivo-updater-cli then updates it too (see
# rig_web_usb_update for the endings allowed and what each must bring).
# rig-timeout: 180
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/web.sh"

rig_web_ready
rig_start_udev
rig_load_virmidi
rig_make_usb_unit "K7r Rig" high
rig_web_usb_update

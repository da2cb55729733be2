# mivo-updater-cli updates a unit at a DIN cable's pace behind a USB MIDI
# interface: the device program at 31,250 baud on the gadget's end. The
# whole update takes the cable's time (above four minutes); the updater must
# wait for each answer rather than give up, and the kernel must drop nothing:
# the ROM exact, no "MIDI output buffer overrun".
# rig-timeout: 480
source "$MIVO_RIG/lib.sh"

rig_make_usb_unit "K7r Rig"
overruns="$(rig_overruns)"
rig_start_unit din "$RIG_USB_GADGET_RAW" --baud 31250 --rom-out "$RESULTS/rom-din.bin"
rig_run_cli update --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" --log "$RESULTS/transcript.log"
rig_stop_unit din
rig_show_overruns "$overruns"

rig_expect_completed "$RESULTS/rom-din.bin"
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_done

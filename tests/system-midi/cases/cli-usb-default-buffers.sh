# mivo-updater-cli updates a USB MIDI unit through the sequencer with the
# kernel's default buffers (snd-seq-midi's output buffer of 4096 bytes, far
# less than a code packet): the ROM exact and not one "MIDI output buffer
# overrun" in the kernel's log. The unit answers at once, as a USB unit does.
# rig-timeout: 240
source "$MIVO_RIG/lib.sh"

rig_make_usb_unit "K7r Rig"
buffer="$(cat /sys/module/snd_seq_midi/parameters/output_buffer_size)"
echo "snd-seq-midi output buffer: $buffer bytes"
[ "$buffer" = 4096 ] || rig_fail "snd-seq-midi's output buffer is $buffer bytes, not the kernel's default"

overruns="$(rig_overruns)"
rig_start_unit usb "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-usb.bin"
rig_run_cli update --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" --log "$RESULTS/transcript.log"
rig_stop_unit usb
rig_show_overruns "$overruns"

rig_expect_completed "$RESULTS/rom-usb.bin"
rig_expect "no MIDI output buffer overrun" test "$(rig_overruns)" = "$overruns"
rig_done

# The window refusing the USB unit's port while a CLI updates the unit: the
# box shows the system's own text first, then the updater that holds the
# port and its process id (our lock per port, which the kernel lists with
# its holder). The CLI goes on and completes, the ROM exact. A screenshot of
# the box stays in the results. The unit runs at ten times a DIN cable's
# pace (about 30 s of update), so the window tries while the CLI holds the port.
# rig-timeout: 300
source "$MIVO_RIG/lib.sh"
source "$MIVO_RIG/window.sh"

rig_make_usb_unit "K7r Rig"
rig_start_display
rig_start_window
rig_choose_port input "$RIG_USB_PORT"
rig_choose_port output "$RIG_USB_PORT"
# The unit's program after the window's lists: the unit's port is the
# gadget's, there without it.
rig_start_unit usb "$RIG_USB_GADGET_RAW" --baud 312500 --rom-out "$RESULTS/rom-usb.bin"

# The program itself in the background (a function would run in a subshell
# of its own, whose id is not the updater's).
start="$(rig_now)"
"$RIG_CLI_BIN/mivo-updater-cli" --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" > "$RESULTS/update.out" 2> "$RESULTS/update.err" &
first=$!
echo "the updater: process $first"
rig_wait_until 30 "the updater to hold the unit's raw output" rig_raw_output_owned "$RIG_USB_HOST_CARD"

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
rig_expect "it names the updater and its process id" grep -qF "mivo-updater-cli (process $first)" <<< "$joined"
rig_dismiss_box
rig_window_exits

rig_wait_cli update "$first" "$start"
rig_stop_units
rig_expect_completed "$RESULTS/rom-usb.bin"
rig_done

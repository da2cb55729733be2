# Sourced after lib.sh by the cases that drive the updater's window: an X
# server in the guest, the window started and clicked where its panel puts
# its controls, and what the screen shows read back as text (tesseract), so
# that a case checks what a user would see there. Every wait is bounded.

RIG_WINDOW_TITLE="Mivo K7r System v1.10 Updater"
RIG_DISPLAY=:7
# The panel is 500 x 210 inside a one-pixel border, below JUCE's own title
# bar: its places are measured from the window's bottom-right corner.
RIG_PANEL_WIDTH=500
RIG_PANEL_HEIGHT=210
# Small text is read enlarged this many times.
RIG_READ_SCALE=3

rig_quietly() { "$@" > /dev/null 2>&1; }

rig_start_display() {
    Xvfb "$RIG_DISPLAY" -screen 0 1024x768x24 -noreset -nolisten tcp > "$RESULTS/xvfb.log" 2>&1 &
    export DISPLAY="$RIG_DISPLAY"
    rig_wait_until 30 "the X server" rig_quietly xdpyinfo
}

rig_windows() {  # the top-level windows, one a line: ID, NAME and WxH+X+Y, tab-separated
    local area='\([0-9]*x[0-9]*+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*\)'
    xwininfo -root -children 2>/dev/null | sed -n \
        -e "s/^ *\(0x[0-9a-f]*\) \"\([^\"]*\)\": .*  $area  .*/\1\t\2\t\3/p" \
        -e "s/^ *\(0x[0-9a-f]*\) (has no name): .*  $area  .*/\1\t\t\2/p"
}

rig_window_named() {  # NAME: the area (WxH+X+Y) of the window of that name, or fail
    rig_windows | awk -F '\t' -v name="$1" '$2 == name { print $3; found = 1; exit } END { exit !found }'
}

rig_colours_in() { import -window root -crop "$1" +repage -format %k info:; }
rig_painted() { [ "$(rig_colours_in "$1")" -ge 16 ]; }

# Starts mivo-updater (its history in RESULTS/state) and waits until its panel
# is painted. Sets RIG_WINDOW_PID, RIG_WINDOW_AREA and the panel's top-left
# corner on the screen, RIG_PANEL_X and RIG_PANEL_Y.
rig_start_window() {
    [ -x "$RIG_BIN/mivo-updater" ] ||
        rig_fail "no $RIG_BIN/mivo-updater: build it first: bash scripts/build.sh plain --target mivo-updater"
    export XDG_STATE_HOME="$RESULTS/state"
    "$RIG_BIN/mivo-updater" > "$RESULTS/window.log" 2>&1 &
    RIG_WINDOW_PID=$!
    # The window may appear before it has its place: its area is read anew
    # until it shows a painted panel.
    rig_wait_until 30 "the window \"$RIG_WINDOW_TITLE\" to show its panel" rig_window_painted
    RIG_WINDOW_AREA="$(rig_window_named "$RIG_WINDOW_TITLE")"
    local width height x y
    IFS='x+' read -r width height x y <<< "$RIG_WINDOW_AREA"
    RIG_PANEL_X=$((x + width - 1 - RIG_PANEL_WIDTH))
    RIG_PANEL_Y=$((y + height - 1 - RIG_PANEL_HEIGHT))
}

rig_window_painted() {
    local area
    area="$(rig_window_named "$RIG_WINDOW_TITLE" 2>/dev/null)" && rig_painted "$area"
}

rig_click() { xdotool mousemove "$1" "$2" click 1; }           # X Y on the screen
rig_click_panel() { rig_click $((RIG_PANEL_X + $1)) $((RIG_PANEL_Y + $2)); }  # X Y on the panel

# The panel's controls: centres of the port lists and buttons (ui/MainComponent).
rig_list_y() { case "$1" in input) echo 27 ;; output) echo 57 ;; esac; }
rig_click_execute() { rig_click_panel 390 182; }
rig_click_exit() { rig_click_panel 450 182; }

rig_read_area() {  # WxH+X+Y [SKIP [DARK]]: the lines of text shown there ("x y
    # text" each), leaving out SKIP pixels on the left; with DARK, only what is
    # darker than DARK per cent grey counts as ink
    local width height x y skip="${2:-0}" image
    IFS='x+' read -r width height x y <<< "$1"
    image="$(mktemp --suffix=.png)"
    import -window root -crop "$((width - skip))x$height+$((x + skip))+$y" +repage \
        -resize "$((RIG_READ_SCALE * 100))%" "$image"
    [ -z "${3:-}" ] || mogrify -colorspace Gray -threshold "$3%" "$image"
    "$RIG_PYTHON" "$RIG/read-text.py" "$image" "$RIG_READ_SCALE" "$((x + skip))" "$y"
    rm -f "$image"
}

rig_texts() { cut -d' ' -f3-; }  # the text alone of rig_read_area's lines

rig_shot() {  # WxH+X+Y FILE: a screenshot of that area
    import -window root -crop "$1" +repage "$2"
    echo "screenshot: $2"
}

rig_open_list() {  # input|output: opens the port list; prints its drop-down's area
    rig_click_panel 300 "$(rig_list_y "$1")"
    rig_wait_until 20 "the $1 list's drop-down" rig_quietly rig_window_named menu
    rig_window_named menu
}

rig_close_list() {
    xdotool key Escape
    rig_wait_until 20 "the drop-down to close" rig_not rig_quietly rig_window_named menu
}

# The drop-down ticks the chosen port in its first 24 pixels: the names start after.
RIG_TICK_WIDTH=24

rig_list_shown() {  # input|output: the port names the list shows, one a line
    local menu
    menu="$(rig_open_list "$1")"
    rig_read_area "$menu" "$RIG_TICK_WIDTH" | rig_texts
    rig_close_list
}

rig_list_choice() {  # input|output: the port name the list shows as chosen
    local y
    y=$((RIG_PANEL_Y + $(rig_list_y "$1") - 12))
    # The list's box: 356 x 24 at x 120 on the panel, its arrow in the last 20.
    rig_read_area "336x24+$((RIG_PANEL_X + 120))+$y" | rig_texts
}

rig_pixels_of() { import -window root -crop "$1" +repage -format %# info:; }
rig_changed() { [ "$(rig_pixels_of "$1")" != "$2" ]; }  # AREA DIGEST

# Clicks NAME in the list's drop-down, or fails. The drop-down follows the
# pointer on a timer and takes a click only on the item it has lit up: the
# pointer rests on the item until its row changes colour, then clicks.
rig_choose_port() {  # input|output NAME
    local which="$1" name="$2" menu place
    [ "$(rig_list_choice "$which")" != "$name" ] || return 0
    menu="$(rig_open_list "$which")"
    place="$(rig_read_area "$menu" "$RIG_TICK_WIDTH" | awk -v name="$name" \
        '{ x = $1; y = $2; $1 = ""; $2 = ""; sub(/^  /, "") } $0 == name { print x, y; exit }')"
    [ -n "$place" ] || rig_fail "the $which list shows no \"$name\""
    local x y width row before
    read -r x y <<< "$place"
    width="${menu%%x*}"
    row="${width}x12+${menu#*+}"
    row="${row%+*}+$((y - 6))"
    before="$(rig_pixels_of "$row")"
    xdotool mousemove "$x" "$y"
    rig_wait_until 20 "\"$name\" to light up under the pointer" rig_changed "$row" "$before"
    xdotool click 1
    rig_wait_until 20 "the drop-down to close" rig_not rig_quietly rig_window_named menu
    local chosen
    chosen="$(rig_list_choice "$which")"
    [ "$chosen" = "$name" ] || rig_fail "the $which list shows \"$chosen\" after \"$name\" was clicked"
}

# A box: a top-level window other than the main window and its drop-down.
rig_box() {
    rig_windows | awk -F '\t' -v main="$RIG_WINDOW_TITLE" \
        '$2 != main && $2 != "menu" && $3 !~ /^1x1\+/ { print $2 "\t" $3; found = 1; exit } END { exit !found }'
}

rig_wait_box() {  # SECONDS: waits for a box; sets RIG_BOX_TITLE and RIG_BOX_AREA
    rig_wait_until "$1" "a box" rig_quietly rig_box
    local box
    box="$(rig_box)"
    RIG_BOX_TITLE="$(cut -f1 <<< "$box")"
    RIG_BOX_AREA="$(cut -f2 <<< "$box")"
    rig_wait_until 20 "the box to be painted" rig_painted "$RIG_BOX_AREA"
}

# A box's big pale icon lies under the start of its text: only dark ink is read.
RIG_BOX_INK=50

rig_box_lines() { rig_read_area "$RIG_BOX_AREA" 0 "$RIG_BOX_INK"; }
rig_box_text() { rig_box_lines | rig_texts; }

rig_dismiss_box() {  # clicks the box's OK and waits for it to go
    local place
    place="$(rig_box_lines | awk '$3 == "OK" && NF == 3 { print $1, $2; exit }')"
    [ -n "$place" ] || rig_fail "the box shows no OK button"
    rig_click $place
    rig_wait_until 20 "the box to go" rig_not rig_quietly rig_box
}

# The close button of JUCE's own title bar (no window manager runs), the
# right-most square of the bar above the panel.
rig_click_close_button() {
    local width height x y bar
    IFS='x+' read -r width height x y <<< "$RIG_WINDOW_AREA"
    bar=$((height - 2 - RIG_PANEL_HEIGHT))
    rig_click $((x + width - 1 - bar / 2)) $((y + 1 + bar / 2))
}

rig_window_exits() {  # clicks Exit; the program must end with status 0
    rig_click_exit
    rig_wait_until 30 "the window's program to end after Exit" rig_ended "$RIG_WINDOW_PID"
    local status=0
    wait "$RIG_WINDOW_PID" || status=$?
    [ "$status" = 0 ] || rig_fail "the window's program ended with status $status after Exit; its output: $(cat "$RESULTS/window.log")"
}

rig_history_field() {  # N FIELD: FIELD of the N-th update recorded in the window's history (from 1)
    "$RIG_PYTHON" -c 'import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
print(records[int(sys.argv[2]) - 1][sys.argv[3]])' "$XDG_STATE_HOME/mivo-updater/history.jsonl" "$1" "$2"
}

rig_history_count() {
    local file="$XDG_STATE_HOME/mivo-updater/history.jsonl"
    [ -f "$file" ] && wc -l < "$file" || echo 0
}

rig_aconnect_ports() {  # -i|-o: the port names aconnect lists there, but the
    # system client's (timer and announcements), in its order
    aconnect "$1" | awk '
        /^client / { skip = ($2 == "0:"); next }
        !skip && sub(/^ +[0-9]+ \047/, "") { sub(/ *\047$/, ""); print }'
}

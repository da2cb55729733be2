# Sourced by the web page's cases, after lib.sh: the page in headless
# Chromium over the browser's own Web MIDI (tests/system-midi/web/).

rig_web_ready() {  # the page, Node's packages and the guest's loopback
    [ -f "$MIVO_REPO/build/web/page/mivo-engine.wasm" ] ||
        rig_fail "no page in build/web/page; build it first: bash scripts/build-web.sh"
    [ -d "$MIVO_REPO/node_modules/puppeteer-core" ] ||
        rig_fail "no node_modules/puppeteer-core; install it first: npm ci"
    # The page is served on localhost, and puppeteer talks to Chromium there.
    ip link set lo up
}

rig_page_update() {  # page-update.js OPTION...: the update through the page
    node "$RIG/web/page-update.js" --chromium-log "$RESULTS/chromium.log" "$@"
}

rig_rx_bytes() {  # CARD: the bytes its raw MIDI input has taken in so far
    awk '/^Input 0/ { input = 1 } input && /Rx bytes/ { print $4; exit }' "/proc/asound/card$1/midi0"
}

# The page's whole update to the USB unit (made with rig_make_usb_unit).
# The browser writes a code packet to the card's sequencer port in one burst
# of 256-byte events; whatever does not fit in the card's 4096-byte output
# buffer and the USB packets in flight is dropped, with "MIDI output buffer
# overrun" in the kernel's log. How much fits depends on how fast the USB
# side drains during the burst, so either ending may come, and each must be
# the right one:
#   completed: the ROM exact, no advice (a packet that lost its end is sent
#     again, and may then get through);
#   failed: only on a code packet (refused as incomplete, or unanswered),
#     with overruns in the kernel's log, the advice for a half-written unit
#     and the advice to use the desktop program.
# Then the desktop program updates the same unit, the ROM exact.
rig_web_usb_update() {
    local out="$RESULTS/page.out" status=0
    rig_start_unit page "$RIG_USB_GADGET_RAW" --log --rom-out "$RESULTS/rom-page.bin"
    local before rx_before
    before="$(rig_overruns)"
    rx_before="$(rig_rx_bytes "$RIG_USB_GADGET_CARD")"
    rig_page_update --port "$RIG_USB_PORT" --transcript "$RESULTS/transcript" \
        --expect "Firmware update completed!" --expect "Transfer error occurred." --expect "Time out error(4)" \
        > "$out" || status=$?
    cat "$out"
    [ "$status" = 0 ] || rig_fail "the page's update over \"$RIG_USB_PORT\""
    local overruns=$(( $(rig_overruns) - before ))
    local received=$(( $(rig_rx_bytes "$RIG_USB_GADGET_CARD") - rx_before ))
    local sent
    sent="$(awk '$2 == "sent" { total += $3 } END { print total + 0 }' "$RESULTS/transcript")"
    rig_stop_unit page
    echo "Chromium: $(grep -m 1 -o 'Chrome/[0-9.]*' "$out"); USB speed $(cat /sys/bus/usb/devices/1-1/speed) Mbit/s"
    echo "overrun lines in the kernel's log: $overruns; bytes the page sent: $sent, that reached the unit: $received"
    # A code packet followed by another message of the page's before any
    # answer: it went unanswered (a packet without its end never reaches the
    # unit's log).
    echo "code packets sent: $(awk '$2 == "sent" && $3 > 1000' "$RESULTS/transcript" | wc -l)," \
        "unanswered: $(awk '$2 == "sent" { if (packet) n++; packet = ($3 > 1000) } $2 == "received" { packet = 0 }
                            END { print n + 0 }' "$RESULTS/transcript")"
    echo "--- code packets the unit found incomplete:"
    grep -B 1 'protocol error' "$RESULTS/unit-page.log" || echo "(none)"

    local outcome
    outcome="$(sed -n 's/^outcome: //p' "$out")"
    case "$outcome" in
        "Firmware update completed! | advice: none | desktop advice: none")
            rig_rom_exact "$RESULTS/rom-page.bin"
            echo "the page's update completed, the ROM exact" ;;
        "Transfer error occurred. | advice: shown | desktop advice: shown" | \
        "Time out error(4) | advice: shown | desktop advice: shown")
            [ "$overruns" -gt 0 ] || rig_fail "the page's update failed on a code packet with no overrun in the kernel's log"
            [ "$received" -lt "$sent" ] || rig_fail "the page's update failed on a code packet, but every byte reached the unit"
            grep -q "finish" "$RESULTS/unit-page.log" && rig_fail "the unit was told to finish"
            echo "the page's update failed on a code packet, the advice to use the desktop program shown" ;;
        *) rig_fail "the page's update ended so: $outcome" ;;
    esac

    rig_start_unit desktop "$RIG_USB_GADGET_RAW" --rom-out "$RESULTS/rom-desktop.bin"
    before="$(rig_overruns)"
    rig_cli --in "$RIG_USB_PORT" --out "$RIG_USB_PORT" || rig_fail "mivo-updater-cli's update over \"$RIG_USB_PORT\""
    rig_stop_unit desktop
    rig_rom_exact "$RESULTS/rom-desktop.bin"
    echo "then mivo-updater-cli's update: the ROM exact, $(( $(rig_overruns) - before )) overrun lines"
}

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

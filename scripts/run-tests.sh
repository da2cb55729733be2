#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests under Xvfb).
# Usage: scripts/run-tests.sh [plain|address|thread|windows|web|system-midi]
#   plain:   every test of the programs, and the Debian package with the web
#            page in it (so the page is built first)
#   address: AddressSanitizer + UndefinedBehaviorSanitizer, all tests
#   thread:  ThreadSanitizer, the tests labelled "threaded"
#   windows: the Windows build (MinGW-w64), every test under Wine, and its
#            zip and installer tried under Wine
#   web:     the web page in headless Chromium and Firefox ESR, against the
#            native device program
#   system-midi: the updater on the kernel's own MIDI stack (virtual MIDI
#            ports and a USB MIDI unit) in a QEMU guest: tests/system-midi;
#            the CLI, the window under Xvfb, the Windows CLI under Wine and
#            the web page in Chromium's own Web MIDI
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-plain}"
case "$variant" in
    windows)
        bash scripts/build-windows.sh ;;   # installs what is missing first
    web)
        bash scripts/build-web.sh
        bash scripts/build.sh plain --target mivo-device-sim
        # The browser tests' own packages, as package-lock.json pins them;
        # puppeteer-core downloads no browser: the tests drive Debian's.
        npm ci --no-audit --no-fund --loglevel=error
        MIVO_DEVICE_SIM="$PWD/build/plain/bin/mivo-device-sim" node --test tests/web/
        exit 0 ;;
    system-midi)
        bash scripts/setup-debian.sh system-midi
        bash scripts/build.sh plain --target mivo-updater-cli --target mivo-device-sim --target mivo-updater
        # The Windows CLI under Wine, and the least MIDI program there is.
        bash scripts/build-windows.sh --target mivo-updater-cli --target mivo-device-sim \
            --target winmm-device-count
        # The web page's cases: the page, and puppeteer-core to drive Chromium.
        bash scripts/build-web.sh
        npm ci --no-audit --no-fund --loglevel=error
        bash tests/system-midi/run.sh
        exit 0 ;;
    plain)
        bash scripts/build-web.sh
        # The package must hold the page: the configuration fails without it.
        bash scripts/build.sh plain -DMIVO_WEB_PAGE_DIR="$PWD/build/web/page" ;;
    *)
        bash scripts/setup-debian.sh
        bash scripts/build.sh "$variant" ;;
esac

ctest_args=()
[ "$variant" = thread ] && ctest_args=(-L threaded)
# The everyday tree runs its tests side by side; the sanitizer and Wine
# trees, each several times slower, keep one at a time.
[ "$variant" = plain ] && ctest_args=(--parallel "$(nproc)")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
# -noreset: by default the X server resets whenever its last client leaves,
# and a window test that connects during the reset is refused. The updater's
# own display check is such a client: it connects and leaves at once.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "build/$variant" --output-on-failure --no-tests=error "${ctest_args[@]}"

# The Windows zip and installer, installed silently under Wine, and the
# installed updater updating the installed simulator.
if [ "$variant" = windows ]; then
    bash tests/package/windows-installer-test.sh "build/$variant"
fi

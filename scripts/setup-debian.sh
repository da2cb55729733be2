#!/usr/bin/env bash
# Installs what building, running and testing the updater needs on Debian 12.
# Skips apt entirely when everything is already there.
# Usage: scripts/setup-debian.sh [fuzz|web|windows|system-midi]
#   fuzz:    also clang and libFuzzer
#   web:     also Emscripten, Chromium, Firefox ESR and npm (the web page
#            and its browser tests)
#   windows: also MinGW-w64, Wine and what scripts/build-windows.sh needs to
#            build the libraries Debian ships no MinGW build of from source,
#            and NSIS and zip to pack the Windows build, and ImageMagick for
#            its icon and the window test's screenshot
#   system-midi: also QEMU, Debian's kernel, a static busybox, ALSA's
#            tools and ip (the tests on the kernel's own MIDI stack, in a VM;
#            the page's cases serve it to the guest over a network), and
#            for the window there: xwininfo, screenshots and reading them
#            (ImageMagick, tesseract); and the MIDI software the updater
#            must work beside (JACK with a2jmidid, PipeWire with
#            WirePlumber, and the session bus they need)
set -euo pipefail

packages=(
    cmake make ninja-build g++ pkg-config ccache
    juce-modules-source-data libasound2-dev libfreetype-dev libpng-dev libjpeg-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libsystemd-dev
    xvfb xauth xdotool fontconfig-config fonts-dejavu-core
    dbus python3-dbusmock
    dpkg-dev lintian man-db
)
case "${1:-}" in
    # libclang-rt-14-dev holds libFuzzer's and the sanitizers' runtimes:
    # clang only recommends it, and recommendations are not installed here.
    fuzz)    packages+=(clang libfuzzer-14-dev libclang-rt-14-dev) ;;
    web)     packages+=(emscripten chromium firefox-esr)
             # npm runs the browser tests. A Node.js from outside Debian (such
             # as NodeSource's) brings its own npm, which Debian's package
             # would conflict with.
             command -v npm >/dev/null || packages+=(npm) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis zip unzip
                        librsvg2-bin imagemagick) ;;
    system-midi) packages+=(qemu-system-x86 linux-image-amd64 busybox-static alsa-utils cpio udev kmod iproute2
                            x11-utils imagemagick tesseract-ocr tesseract-ocr-eng
                            jackd2 a2jmidid pipewire pipewire-bin wireplumber dbus) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "scripts/setup-debian.sh: missing ${missing[*]}; run as root first: bash scripts/setup-debian.sh ${1:-}" >&2
        exit 1
    fi
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

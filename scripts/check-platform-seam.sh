#!/usr/bin/env bash
# Fails when a source outside platform/ includes an operating-system header:
# every system call goes through the platform seam (platform/include), whose
# POSIX, Windows and browser halves are the only places that may include
# them. The browser tests' npm packages are not ours. The rig on the
# kernel's own MIDI stack (tests/system-midi) builds test programs that call
# a system's MIDI interface directly: that is what they are there to show.
# Usage: scripts/check-platform-seam.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

system_headers='unistd|windows|spawn|poll|signal|csignal|fcntl|dlfcn|termios|dirent|io|process|emscripten|emscripten/[^>"]*|sys/[^>"]*|systemd/[^>"]*|IOKit/[^>"]*|CoreFoundation/[^>"]*'
offenders=$(find . \( -path ./platform -o -path './build*' -o -path ./.git -o -path ./node_modules \
                    -o -path ./tests/system-midi \) -prune -o \
                 -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' -o -name '*.mm' \) \
                 -print0 \
            | xargs -0 grep -nHiE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($system_headers)(\.h)?[>\"]" \
            | sed 's|^\./||' | sort || true)

if [ -n "$offenders" ]; then
    echo "check-platform-seam: operating-system headers included outside platform/:" >&2
    echo "$offenders" | sed 's/^/  /' >&2
    echo "Call the system through platform/include (tests: platform/testing) instead." >&2
    exit 1
fi
echo "check-platform-seam: no operating-system header outside platform/"

#!/usr/bin/env bash
# The Windows packages, tried under Wine in a Wine prefix of the test's own:
# the zip's contents; the installer run silently (/S) puts every file under
# Program Files, a Start-menu entry and an uninstaller registered with
# Windows; the installed updater updates the installed simulator (when
# BUILD_DIR/bin holds real Windows programs); the uninstaller run silently
# removes all of it.
# Usage: tests/package/windows-installer-test.sh [BUILD_DIR]   (default build/windows)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(realpath "${1:-$source_dir/build/windows}")

fail() { echo "windows installer test: $*" >&2; exit 1; }

packages=$(bash "$source_dir/scripts/package-windows.sh" "$build_dir")
zip_file=$(grep '\.zip$' <<<"$packages")
setup=$(grep -- '-setup\.exe$' <<<"$packages")
name=$(basename "$zip_file" .zip)

expected_files=(mivo-updater.exe mivo-updater-cli.exe mivo-device-sim.exe
                Main.BIN MAIN_INFO.BIN Preset.BIN README.txt LICENSE.txt)

# The zip: everything in one folder named after the package.
zip_listing=$(unzip -Z1 "$zip_file")
for file in "${expected_files[@]}"; do
    grep -qx "$name/$file" <<<"$zip_listing" || fail "the zip lacks $name/$file"
done

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true # this prefix's own server only
    rm -rf "$scratch"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

product="MIVO Effector System Updater"
installed="$WINEPREFIX/drive_c/Program Files/$product"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product/$product.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mivo-updater'

# Silent install. The installer's exit status is its own; the files tell.
wine "$setup" /S
wineserver -w
for file in "${expected_files[@]}"; do
    cmp -s "$installed/$file" "$(dirname "$zip_file")/$name/$file" || fail "Program Files lacks $file or holds another"
done
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller in $installed"
[ -f "$shortcut" ] || fail "no Start-menu entry: $shortcut"
wine reg query "$uninstall_key" /v QuietUninstallString 2>/dev/null | grep -q 'Uninstall.exe" /S' \
    || fail "the uninstaller is not registered under $uninstall_key"

# The installed programs, where they are real Windows programs (not placeholders).
if [ "$(head -c 2 "$installed/mivo-updater-cli.exe")" = MZ ]; then
    version_line=$(wine "$installed/mivo-updater-cli.exe" --version 2>/dev/null | tr -d '\r')
    [[ "$version_line" == *mivo-updater-cli* ]] || fail "--version printed \"$version_line\""

    rom="$scratch/rom.bin"
    result=$(cd "$scratch" && wine "$installed/mivo-updater-cli.exe" \
        --device-cmd "$(winepath -w "$installed/mivo-device-sim.exe")" --stdio --rom-out "$(winepath -w "$rom")" \
        2>"$scratch/update.err" | tr -d '\r') || fail "the installed updater failed: $(grep -v 'ALSA' "$scratch/update.err")"
    [ "$result" = "Firmware update completed!" ] || fail "the installed updater printed \"$result\""
    [ -s "$rom" ] || fail "the installed simulator wrote no ROM"
    echo "windows installer test: the installed updater updated the installed simulator"
else
    echo "windows installer test: $build_dir/bin holds no Windows programs; the update under Wine was not tried"
fi

# Silent uninstall: NSIS's uninstaller copies itself away and runs from there; wait for it.
wine "$installed/Uninstall.exe" /S
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(ls "$installed")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstaller left $uninstall_key"
fi
echo "windows installer test: passed"

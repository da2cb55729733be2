#!/usr/bin/env bash
# The Debian package: made with CPack from an optimised build folder that is
# already built (the tests' own), unpacked into a scratch folder (never onto
# this system) and tried there.
# Usage: package-test.sh BUILD_DIR VERSION PROGRAMS_TESTS UI_TESTS with-web-page|without-web-page
#   with-web-page: the build was given the web page, and the package must hold it
set -euo pipefail

build_dir=$1 version=$2 programs_tests=$3 ui_tests=$4 web_page=${5:-}
package="$build_dir/mivo-updater_${version}_$(dpkg --print-architecture).deb"

fail() { echo "package test: $*" >&2; exit 1; }
[[ "$web_page" == with-web-page || "$web_page" == without-web-page ]] \
    || fail "the last argument is \"$web_page\", not with-web-page or without-web-page"

rm -f "$package"
(cd "$build_dir" && cpack -G DEB >/dev/null)
[ -f "$package" ] || fail "cpack gave no $package"

# The control fields.
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = mivo-updater ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is \"$(field Architecture)\""
depends=$(field Depends)
[[ "$depends" == *libc6* && "$depends" == *libasound2* && "$depends" == *libx11-6* ]] \
    || fail "Depends lacks what the programs need: \"$depends\""
description=$(field Description)
if [ "$web_page" = with-web-page ]; then
    [[ "$description" == *"web page"* ]] || fail "the description does not name the web page it holds"
else
    [[ "$description" != *"web page"* ]] || fail "the description names a web page the package does not hold"
fi
dpkg-deb --info "$package"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Open to every user, as an installed /usr is: the program tests run some
# cases as an unprivileged user.
chmod 755 "$scratch"
dpkg-deb --extract "$package" "$scratch"
root="$scratch/usr"

for file in bin/mivo-updater bin/mivo-updater-cli bin/mivo-device-sim \
            share/mivo-updater/Main.BIN share/mivo-updater/MAIN_INFO.BIN share/mivo-updater/Preset.BIN \
            share/applications/mivo-updater.desktop share/icons/hicolor/scalable/apps/mivo-updater.svg \
            share/man/man1/mivo-updater.1.gz share/man/man1/mivo-updater-cli.1.gz \
            share/man/man1/mivo-device-sim.1.gz share/doc/mivo-updater/copyright; do
    [ -f "$root/$file" ] || fail "the package lacks /usr/$file"
done
web="$root/share/mivo-updater/web"
if [ "$web_page" = with-web-page ]; then
    for file in index.html style.css updater.js mivo-engine.js mivo-engine.wasm; do
        [ -f "$web/$file" ] || fail "the package lacks the web page's /usr/share/mivo-updater/web/$file"
    done
    # The page writes the same images as the programs.
    for image in Main.BIN MAIN_INFO.BIN Preset.BIN; do
        cmp -s "$root/share/mivo-updater/$image" "$web/$image" \
            || fail "the web page's $image differs from the programs' (or is missing)"
    done
else
    [ ! -e "$web" ] || fail "a package built without the web page holds /usr/share/mivo-updater/web"
    # Neither the manual pages nor the desktop entry speak of a page it lacks.
    if zgrep -il -e "web page" -e "web midi" "$root"/share/man/man1/*.gz "$root"/share/applications/*.desktop; then
        fail "the files above speak of a web page the package does not hold"
    fi
fi

# The window program of an optimised build says nothing on stderr while it
# starts, but for ALSA's own lines where there is no MIDI system.
"$root/bin/mivo-updater" 2>"$scratch/updater.err" &
updater=$!
if ! timeout 60 xdotool search --sync --onlyvisible --pid "$updater" --name 'Updater$' >/dev/null; then
    kill "$updater"
    fail "mivo-updater showed no window: $(cat "$scratch/updater.err")"
fi
kill "$updater"
wait "$updater" || true
if grep -v '^ALSA lib ' "$scratch/updater.err"; then
    fail "mivo-updater printed the lines above on stderr while it started"
fi

# The unpacked programs pass the programs' own tests: a whole update against
# the unpacked simulator with the ROM it wrote checked image by image, the
# exit codes and messages, the cable check, the manual pages; the window
# finds its images, its desktop entry names it and its icon.
export MIVO_TEST_INSTALL_ROOT="$root"
"$programs_tests" --gtest_filter='UpdaterCli.*:DeviceSim.*:ManualPages.*' --gtest_brief=1
"$ui_tests" --gtest_filter='InstalledUpdater.*' --gtest_brief=1

# No error from lintian; its warnings are printed for whoever reads the log.
lintian --fail-on error --tag-display-limit 0 "$package" || fail "lintian reports errors, or could not check the package"

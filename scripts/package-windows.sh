#!/usr/bin/env bash
# Packs a Windows build for users: a zip to unpack anywhere and an NSIS
# installer (packaging/windows/mivo-updater.nsi), each holding the three
# programs, the firmware images, the README and the licence.
# Usage: scripts/package-windows.sh [BUILD_DIR]   (default build/windows)
# The programs are taken from BUILD_DIR/bin, everything else from the source
# tree. Writes BUILD_DIR/package/mivo-updater-<version>-win64.zip and
# BUILD_DIR/package/mivo-updater-<version>-win64-setup.exe.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath "${1:-$source_dir/build/windows}")

fail() { echo "package-windows: $*" >&2; exit 1; }
command -v makensis >/dev/null || fail "makensis is missing: bash scripts/setup-debian.sh windows"
command -v zip >/dev/null || fail "zip is missing: bash scripts/setup-debian.sh windows"

# The version is project()'s, the one place it is written.
version=$(sed -n 's/^project(MivoUpdater VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source_dir/CMakeLists.txt"
# Windows file versions have four numbers.
file_version=$version
while [ "$(tr -cd . <<<"$file_version" | wc -c)" -lt 3 ]; do file_version+=.0; done

programs=(mivo-updater.exe mivo-updater-cli.exe mivo-device-sim.exe)
images=(Main.BIN MAIN_INFO.BIN Preset.BIN)
for program in "${programs[@]}"; do
    [ -f "$build_dir/bin/$program" ] || fail "$build_dir/bin/$program is missing: build for Windows first"
done

package_dir="$build_dir/package"
name="mivo-updater-$version-win64"
stage="$package_dir/$name"
rm -rf "$stage" "$package_dir/$name.zip" "$package_dir/$name-setup.exe"
mkdir -p "$stage"

# Windows keeps a program's files beside it: the images in the programs' folder.
for program in "${programs[@]}"; do cp "$build_dir/bin/$program" "$stage/"; done
for image in "${images[@]}"; do cp "$source_dir/resources/$image" "$stage/"; done
# Text files with Windows line ends, named so that a double click opens them.
sed 's/$/\r/' "$source_dir/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$source_dir/LICENSE" >"$stage/LICENSE.txt"

# The zip: one folder, named after the package.
(cd "$package_dir" && zip -q -r -X "$name.zip" "$name")

# The installer's file list, from what was staged.
files_nsh="$package_dir/files.nsh"
{
    echo "!macro InstallFiles"
    for file in "$stage"/*; do echo "    File \"$file\""; done
    echo "!macroend"
    echo "!macro UninstallFiles"
    for file in "$stage"/*; do echo "    Delete \"\$INSTDIR\\$(basename "$file")\""; done
    echo "!macroend"
} >"$files_nsh"

makensis -V2 -NOCD \
    -DVERSION="$version" -DFILE_VERSION="$file_version" -DSTAGE="$stage" \
    -DFILES_NSH="$files_nsh" -DOUTFILE="$package_dir/$name-setup.exe" \
    "$source_dir/packaging/windows/mivo-updater.nsi"

echo "$package_dir/$name.zip"
echo "$package_dir/$name-setup.exe"

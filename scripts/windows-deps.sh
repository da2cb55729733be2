#!/usr/bin/env bash
# Builds the static MinGW-w64 libraries the Windows build needs and Debian
# ships only for Linux: libpng and libjpeg-turbo (JUCE's image loaders),
# GoogleTest and Google Benchmark. Each is built from Debian's current source
# of the upstream version installed for the Linux build, into PREFIX (a cache
# folder outside the clone); a library whose version is already there is
# skipped.
# Usage: scripts/windows-deps.sh PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="${1:?usage: scripts/windows-deps.sh PREFIX}"
toolchain="$PWD/cmake/MingwW64Toolchain.cmake"
mkdir -p "$prefix/stamps" "$prefix/src"

# "NAME UPSTREAM-VERSION" of the source package a binary package was built from.
source_of() { dpkg-query -W -f='${source:Package} ${source:Upstream-Version}' "$1"; }

# Debian's source package NAME, fetched with a package list of its own, so the
# machine's package lists are left as they are. The newest revision in the
# release and its point updates is taken (the security archive keeps no
# older revisions, and its mirror need not carry sources).
fetch_debian_source() {
    local name="$1" apt_dir="$prefix/src/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources" "$apt_dir/archives/partial"
    cat >"$apt_dir/sources/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local apt_options=(-o Dir::Etc::SourceParts="$apt_dir/sources" -o Dir::Etc::SourceList=/dev/null
                       -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
                       -o APT::Sandbox::User=root)
    [ -n "$(ls "$apt_dir/lists" | grep -v partial)" ] || apt-get "${apt_options[@]}" -qq update
    local download="$prefix/src/$name-download"
    rm -rf "$download" "$prefix/src/$name" && mkdir -p "$download"
    (cd "$download" && apt-get "${apt_options[@]}" -qq source --download-only "$name" >/dev/null)
    dpkg-source --no-check -x "$download"/*.dsc "$prefix/src/$name" >/dev/null
    rm -rf "$download"
}

# Configures, builds and installs one CMake project into PREFIX.
cmake_install() {
    local source_dir="$1" build_dir="$2"; shift 2
    cmake -S "$source_dir" -B "$build_dir" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DMIVO_MINGW_DEPS="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$build_dir" >/dev/null
    cmake --install "$build_dir" >/dev/null
}

# Runs "BUILDER SOURCE_DIR BUILD_DIR VERSION" once per upstream version.
build_once() {
    local binary_package="$1" builder="$2" name version
    read -r name version <<<"$(source_of "$binary_package")"
    local stamp="$prefix/stamps/$name-$version"
    [ -e "$stamp" ] && return 0
    echo "windows-deps: building $name $version for MinGW-w64"
    if [ "$name" = googletest ]; then
        rm -rf "$prefix/src/$name" && cp -r /usr/src/googletest "$prefix/src/$name"
    else
        fetch_debian_source "$name"
    fi
    "$builder" "$prefix/src/$name" "$prefix/src/$name-build" "$version"
    rm -rf "$prefix/src/$name-build"
    touch "$stamp"
}

mingw_zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

build_png() {
    cmake_install "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "${mingw_zlib[@]}"
}

# JUCE's JPEG loader defines JPEG_INTERNALS, which makes jpeglib.h include
# jpegint.h: a header libjpeg-turbo does not install.
build_jpeg() {
    cmake_install "$1" "$2" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    cp "$1/jpegint.h" "$prefix/include/"
}

build_gtest() {
    cmake_install "$1" "$2" -Dgtest_disable_pthreads=OFF
}

# Debian's source has no git tags to read the version from; its own build
# passes the version as GIT_VERSION too.
build_benchmark() {
    cmake_install "$1" "$2" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
        -DGIT_VERSION="$3"
}

build_once libpng16-16 build_png
build_once libjpeg62-turbo build_jpeg
build_once googletest build_gtest
build_once libbenchmark-dev build_benchmark

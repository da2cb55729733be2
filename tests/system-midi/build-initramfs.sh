#!/usr/bin/env bash
# Builds the guest's tiny initramfs: busybox, the modules that mount the
# host's root over virtio-9p with a tmpfs overlay, and tests/system-midi/init.
# It is rebuilt only when missing or older than what it is made of.
# Usage: tests/system-midi/build-initramfs.sh OUTDIR
# Writes OUTDIR/initramfs.cpio.gz and OUTDIR/kernel (the kernel's path and
# version, one a line) and prints nothing when it is up to date.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build-initramfs.sh OUTDIR}"
mkdir -p "$out"

# The kernel: the newest /boot/vmlinuz-* whose modules are installed. The
# running kernel is that of the host machine, not necessarily Debian's.
version=""
for image in /boot/vmlinuz-*; do
    [ -e "$image" ] || continue
    v="${image#/boot/vmlinuz-}"
    [ -f "/lib/modules/$v/modules.dep" ] || continue
    if [ -z "$version" ] || [ "$(printf '%s\n%s\n' "$version" "$v" | sort -V | tail -n 1)" = "$v" ]; then
        version="$v"
    fi
done
if [ -z "$version" ]; then
    echo "build-initramfs.sh: no /boot/vmlinuz-* with modules in /lib/modules; run: bash scripts/setup-debian.sh system-midi" >&2
    exit 1
fi
moddir="/lib/modules/$version"
busybox="$(command -v busybox || true)"
case "$busybox" in
    /bin/busybox|/usr/bin/busybox) ;;
    *) echo "build-initramfs.sh: no static busybox; run: bash scripts/setup-debian.sh system-midi" >&2; exit 1 ;;
esac

image="$out/initramfs.cpio.gz"
stamp="$out/kernel"
fresh=1
[ -f "$image" ] && [ -f "$stamp" ] || fresh=0
if [ "$fresh" = 1 ]; then
    [ "$(sed -n 2p "$stamp")" = "$version" ] || fresh=0
    for source in "$here/init" "$0" "$busybox" "$moddir/modules.dep"; do
        [ "$source" -nt "$image" ] && fresh=0
    done
fi
[ "$fresh" = 1 ] && exit 0

# What mounts the host's root, in an order that loads each module after the
# ones it needs (modules.dep lists every module a module needs, directly or
# not, the nearest first).
wanted=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci
        netfs fscache 9pnet 9pnet_virtio 9p overlay)
staging="$(mktemp -d "$out/initramfs.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging"/{bin,dev,proc,sys,lower,upper,newroot,modules}
cp "$busybox" "$staging/bin/busybox"
for applet in sh mount mkdir insmod switch_root cat echo sleep; do
    ln -s busybox "$staging/bin/$applet"
done
cp "$here/init" "$staging/init"
chmod 755 "$staging/init"

declare -A loaded=()
order=()
add_module() {  # a module's path relative to $moddir
    local path="$1" dep
    [ -n "${loaded[$path]:-}" ] && return 0
    local line
    line="$(grep -m 1 "^$path:" "$moddir/modules.dep")" || {
        echo "build-initramfs.sh: $path not in $moddir/modules.dep" >&2; exit 1; }
    local deps=(${line#*:})
    local i
    for (( i = ${#deps[@]} - 1; i >= 0; i-- )); do add_module "${deps[$i]}"; done
    loaded[$path]=1
    order+=("$path")
}
for name in "${wanted[@]}"; do
    path="$(grep -m 1 -E "(^|/)$name\.ko(\.(xz|zst|gz))?:" "$moddir/modules.dep" | cut -d: -f1)" || true
    if [ -z "$path" ]; then
        # Built into this kernel: nothing to load.
        grep -q -E "(^|/)$name\.ko$" "$moddir/modules.builtin" && continue
        echo "build-initramfs.sh: module $name not found for $version" >&2
        exit 1
    fi
    add_module "$path"
done
# busybox's insmod takes plain .ko files only.
: > "$staging/modules/order"
for path in "${order[@]}"; do
    base="$(basename "$path")"; base="${base%%.ko*}"
    case "$path" in
        *.ko)     cp "$moddir/$path" "$staging/modules/$base.ko" ;;
        *.ko.xz)  xz -dc "$moddir/$path" > "$staging/modules/$base.ko" ;;
        *.ko.zst) zstd -qdc "$moddir/$path" > "$staging/modules/$base.ko" ;;
        *.ko.gz)  gzip -dc "$moddir/$path" > "$staging/modules/$base.ko" ;;
    esac
    echo "$base" >> "$staging/modules/order"
done

(cd "$staging" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$image.tmp"
mv "$image.tmp" "$image"
printf '%s\n%s\n' "/boot/vmlinuz-$version" "$version" > "$stamp"
echo "build-initramfs.sh: $image for $version (modules: $(tr '\n' ' ' < "$staging/modules/order"))"

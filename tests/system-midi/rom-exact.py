#!/usr/bin/env python3
"""Checks a mivo-device-sim --rom-out dump: 0xE0000 bytes, each shipped image
at its address. Usage: rom-exact.py ROM IMAGES-DIR. Exit 0 when exact; else
one line per difference and exit 1."""
import os
import sys

ROM_SIZE = 0xE0000
PLACEMENTS = (("MAIN_INFO.BIN", 0xDF000), ("Preset.BIN", 0x23000), ("Main.BIN", 0x40000))


def problems(rom_path, images_dir):
    try:
        with open(rom_path, "rb") as f:
            rom = f.read()
    except OSError as e:
        return [f"{rom_path}: {e.strerror}"]
    if len(rom) != ROM_SIZE:
        return [f"{rom_path}: {len(rom)} bytes, not {ROM_SIZE}"]
    found = []
    for name, address in PLACEMENTS:
        with open(os.path.join(images_dir, name), "rb") as f:
            image = f.read()
        if not image:
            found.append(f"{name}: the shipped image is empty")
            continue
        held = rom[address:address + len(image)]
        if held != image:
            first = next(i for i in range(len(image)) if held[i] != image[i])
            wrong = sum(1 for a, b in zip(held, image) if a != b)
            found.append(f"{name} at 0x{address:X}: {wrong} of {len(image)} bytes differ, "
                         f"the first at 0x{address + first:X}")
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(sys.argv[1], sys.argv[2])
    for line in found:
        print(f"rom-exact: {line}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

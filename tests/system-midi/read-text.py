#!/usr/bin/env python3
"""Reads the lines of text in a screenshot (tesseract), for the window cases.
Usage: read-text.py IMAGE SCALE LEFT TOP
IMAGE is a crop of the screen enlarged SCALE times (small text reads better
large); LEFT and TOP are the crop's place on the screen. Prints one line per
line of text: its centre on the screen (x y) and its text, words joined by one
space. Exit 1 when tesseract fails."""
import subprocess
import sys


def lines_of(image, scale, left, top):
    run = subprocess.run(["tesseract", image, "-", "--psm", "6", "tsv"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip())
    boxes, words = {}, {}
    for row in run.stdout.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) < 12:
            continue
        level, key = fields[0], tuple(fields[1:5])
        x, y, width, height = (int(v) for v in fields[6:10])
        if level == "4":
            boxes[key] = (x, y, width, height)
            words[key] = []
        elif level == "5" and fields[11].strip() and key in words:
            words[key].append(fields[11].strip())
    for key, (x, y, width, height) in boxes.items():
        if words[key]:
            yield (left + (x + width // 2) // scale, top + (y + height // 2) // scale, " ".join(words[key]))


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    image, scale, left, top = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    try:
        for x, y, text in lines_of(image, scale, left, top):
            print(x, y, text)
    except RuntimeError as e:
        print(f"read-text: tesseract failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

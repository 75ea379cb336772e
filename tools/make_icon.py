#!/usr/bin/env python3
"""Draws the program's icon file (.ico) with the motif of assets/logo.png (a
dark green rounded square, a white ring, a lighter top edge), drawn anew at
each size rather than shrunk from one picture: at every size the square's
edges and the ring's outer edge fall on the pixel grid, and the ring is at
least two pixels thick, so that 16 x 16 stays as crisp as 256 x 256.
Python's standard library only.

    tools/make_icon.py OUT.ico

The sizes are those Windows asks for at 100 % to 400 % (shell lists, title
bars, the taskbar, Explorer's views); 256 is stored as PNG, the others as
32-bit bitmaps with an alpha channel.
"""
import math
import struct
import sys

import make_logo  # beside this file: the PNG writer

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
GREEN = (47, 93, 80)


def geometry(size):
    """The motif at `size`, in pixels: (margin, corner radius, ring centre, outer radius, inner radius)."""
    s = size / 64
    margin = max(1, round(3 * s))
    radius = max(2, round(14 * s))
    outer = max(4, round(13.5 * s))
    # The ring's thickness stays 4/9 of its radius, rounded down a little
    # so that the hole does not close up at the middle sizes.
    thickness = max(2, math.floor(outer * 4 / 9 + 0.4))
    return margin, radius, size / 2, outer, outer - thickness


def samples(size):
    # Fewer samples where a pixel is small: the big sizes are smooth anyway.
    return 8 if size <= 64 else 4


def coverage(size, x, y):
    """(square, ring) coverage of pixel (x, y), each 0..1."""
    margin, radius, c, outer, inner = geometry(size)
    lo, hi = margin, size - margin
    n = samples(size)
    square = ring = 0
    for sy in range(n):
        py = y + (sy + 0.5) / n
        for sx in range(n):
            px = x + (sx + 0.5) / n
            cx = min(max(px, lo + radius), hi - radius)
            cy = min(max(py, lo + radius), hi - radius)
            if lo <= px <= hi and lo <= py <= hi and math.hypot(px - cx, py - cy) <= radius:
                square += 1
            d = math.hypot(px - c, py - c)
            if inner < d <= outer:
                ring += 1
    return square / (n * n), ring / (n * n)


def rgba(size):
    """Rows of RGBA pixels, top first."""
    rows = []
    for y in range(size):
        light = 1.0 + 0.25 * max(0.0, (0.375 * size - y) / (0.375 * size))  # lighter towards the top
        green = [min(255, round(c * light)) for c in GREEN]
        row = bytearray()
        for x in range(size):
            square, ring = coverage(size, x, y)
            if square == 0 and ring == 0:
                row += bytes(4)
                continue
            r, g, b = (round(ring * 255 + (1 - ring) * c) for c in green)
            row += bytes([r, g, b, round(255 * max(square, ring))])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    return make_logo.png(b"".join(b"\0" + r for r in rows), size, size)


def dib(size, rows):
    """A 32-bit BGRA bitmap, bottom row first, then its 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            colour += bytes([b, g, r, a])
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(sizes=SIZES):
    images = [(s, png(s, rgba(s)) if s >= 256 else dib(s, rgba(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        side = 0 if s >= 256 else s  # 0 says 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage : make_icon.py SORTIE.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(ico())


if __name__ == "__main__":
    main()

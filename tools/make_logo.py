#!/usr/bin/env python3
"""Draws assets/logo.png, the tray icon shipped with the program: the drawn
icon's motif (a dark green rounded square, a white ring) smoothed by 8 x 8
samples a pixel, with a lighter top edge. Python's standard library only.

    tools/make_logo.py [OUT.png]
"""
import math
import os
import struct
import sys
import zlib

SIZE, SAMPLES = 64, 8


def coverage(x, y):
    """(square, ring) coverage of pixel (x, y), each 0..1."""
    square = ring = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px, py = x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES
            cx = min(max(px, 3 + 14), 62 - 14)
            cy = min(max(py, 3 + 14), 62 - 14)
            if 3 <= px <= 62 and 3 <= py <= 62 and math.hypot(px - cx, py - cy) <= 14:
                square += 1
            d = math.hypot(px - 32.5, py - 32.5)
            if 7.5 < d <= 13.5:
                ring += 1
    n = SAMPLES * SAMPLES
    return square / n, ring / n


def pixels():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # no filter
        light = 1.0 + 0.25 * max(0.0, (24 - y) / 24)  # lighter towards the top
        green = [min(255, round(c * light)) for c in (47, 93, 80)]
        for x in range(SIZE):
            square, ring = coverage(x, y)
            if square == 0 and ring == 0:
                row += bytes(4)
                continue
            r, g, b = (round(ring * 255 + (1 - ring) * c) for c in green)
            row += bytes([r, g, b, round(255 * max(square, ring))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, width=SIZE, height=SIZE):
    """An RGBA PNG file of the rows in `raw`, each led by its filter byte."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "logo.png")
    with open(out, "wb") as f:
        f.write(png(pixels()))


if __name__ == "__main__":
    main()

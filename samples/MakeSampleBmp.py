#!/usr/bin/env python3
"""Writes sample.bmp: a 96 x 64 24-bit picture (colour ramps, a ring and a
checked band) as a bottom-up BMP with a 40-byte info header."""
import math
import struct
import sys

W, H = 96, 64


def pixel(x, y):
    r, g, b = x * 255 // (W - 1), y * 255 // (H - 1), 128
    d = math.hypot(x - 60, y - 30)
    if 14 <= d <= 20:
        r, g, b = 250, 250, 250
    if y >= 52:
        r = g = b = 0 if (x // 8 + y // 4) % 2 else 255
    return b, g, r


def main(path):
    row_bytes = (W * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(H - 1, -1, -1):
        row = bytearray()
        for x in range(W):
            row += bytes(pixel(x, y))
        row += bytes(row_bytes - len(row))
        pixels += row
    header = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    with open(path, 'wb') as f:
        f.write(file_header + header + pixels)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'sample.bmp')

#!/usr/bin/env python3
# Writes the seed files of fuzz_png_diff: the fixtures of decoder faults found
# against libpng (tests/png), one file each, named after the fault.
import os
import struct
import zlib

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def chunk(kind, data=b""):
    body = kind.encode() + bytes(data)
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def ihdr(w, h, depth, colour):
    return chunk("IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))


def png(w, h, depth, colour, raw, before=(), after=(), idats=None):
    out = b"\x89PNG\r\n\x1a\n" + ihdr(w, h, depth, colour)
    for kind, data in before:
        out += chunk(kind, data)
    for data in idats if idats is not None else [zlib.compress(bytes(raw))]:
        out += chunk("IDAT", data)
    for kind, data in after:
        out += chunk(kind, data)
    return out + chunk("IEND")


def rows(row_bytes):
    # Filter type 0 before every row.
    return b"".join(b"\0" + bytes(r) for r in row_bytes)


def be16(*values):
    return b"".join(struct.pack(">H", v) for v in values)


def rgb16x16():
    return rows([[(x * 16 + y * 3 + c * 50) % 256 for x in range(16) for c in range(3)]
                 for y in range(16)])


seeds = {}
# Index 0 transparent black beside index 1 opaque black, index 2 red.
seeds["palette-trns-by-index"] = png(3, 1, 8, 3, rows([[0, 1, 2]]),
                                     [("PLTE", [0, 0, 0, 0, 0, 0, 255, 0, 0]), ("tRNS", [0])])
# Index 1 red at alpha 128, nothing fully transparent.
seeds["lone-partial-alpha"] = png(2, 1, 8, 3, rows([[0, 1]]),
                                  [("PLTE", [0, 0, 0, 255, 0, 0]), ("tRNS", [255, 128])])
# Samples 0xFFFF and 0xFF00 with the key 0xFF00: only the second is transparent.
seeds["colour-key-16bit-grey"] = png(2, 1, 16, 0, rows([be16(0xFFFF, 0xFF00)]),
                                     [("tRNS", be16(0xFF00))])
seeds["colour-key-16bit-rgb"] = png(2, 1, 16, 2, rows([be16(*[0xFFFF] * 3, *[0xFF00] * 3)]),
                                    [("tRNS", be16(0xFF00, 0xFF00, 0xFF00))])
# A gAMA of another length than 4 is ignored, alone and after a valid one.
for n, bad in {"0": b"", "2": b"\0\1", "3": b"\0\0\1", "8": b"\0\0\0\1\0\0\0\1"}.items():
    seeds["gama-length-" + n] = png(1, 1, 8, 2, rows([[100, 150, 200]]), [("gAMA", bad)])
seeds["gama-length-2-after-valid"] = png(1, 1, 8, 2, rows([[100, 150, 200]]),
                                         [("gAMA", b"\0\1\x86\xa0"), ("gAMA", b"\0\1")])
# A 2 x 2 grey image whose zlib stream ends after 3, 4 or 5 of its 6 bytes.
for n in (3, 4, 5):
    seeds["data-ends-after-%d-of-6-bytes" % n] = png(2, 2, 8, 0, rows([[10, 20], [30, 40]])[:n])
# A palette image without PLTE.
seeds["palette-without-plte"] = png(1, 1, 8, 3, rows([[0]]))
# A grey image with a PLTE after its data; a palette image with a second one there.
seeds["grey-with-plte-after-data"] = png(3, 1, 8, 0, rows([[0, 100, 255]]),
                                         after=[("PLTE", [255, 0, 0, 0, 255, 0])])
seeds["second-plte-after-data"] = png(1, 1, 8, 3, rows([[0]]), [("PLTE", [128, 0, 128])],
                                      after=[("PLTE", [255, 0, 0])])
# Empty IDAT chunks between and instead of the image data.
z = zlib.compress(rgb16x16())
seeds["empty-idat-between-halves"] = png(16, 16, 8, 2, None,
                                         idats=[z[:len(z) // 2], b"", z[len(z) // 2:]])
seeds["empty-idats-before-data"] = png(16, 16, 8, 2, None, idats=[b""] * 100 + [z])
seeds["empty-idat-only"] = png(16, 16, 8, 2, None, idats=[b""])
# A second IHDR, of 16000 x 16000 RGB, after the first.
valid = png(4, 3, 8, 2, rows([[x * 20 + y for x in range(12)] for y in range(3)]))
seeds["second-ihdr"] = valid[:33] + ihdr(16000, 16000, 8, 2) + valid[33:]

os.makedirs(SEEDS, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(SEEDS, name + ".png"), "wb") as f:
        f.write(data)

#!/usr/bin/env python3
# Writes the seed files of fuzz_gif_diff: the fixtures of decoder faults found
# against giflib (tests/gif), one file each, named after the fault.
import os
import struct

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def grey_ramp(n):
    return b"".join(bytes([i * 255 // (n - 1)] * 3) for i in range(n))


def header(w, h, colours):
    bits = (len(colours) // 3).bit_length() - 2  # table of 2 ** (bits + 1) entries
    return b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | bits, 0, 0) + colours


def descriptor(w, h):
    return b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)


def sub_blocks(data):
    out = b""
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        out += bytes([len(part)]) + part
    return out + b"\0"


def pack(codes):
    # (code, width) pairs, least significant bit first.
    value = bits = 0
    out = bytearray()
    for code, width in codes:
        value |= code << bits
        bits += width
        while bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8
    if bits:
        out.append(value)
    return bytes(out)


def lzw(pixels, min_size):
    # A plain GIF encoder: codes grow up to 12 bits, then a clear.
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    width, nxt = min_size + 1, end + 1
    codes = [(clear, width)]
    prefix = b""
    for p in pixels:
        s = prefix + bytes([p])
        if s in table:
            prefix = s
            continue
        codes.append((table[prefix], width))
        if nxt < 4096:
            table[s] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            codes.append((clear, width))
            table = {bytes([i]): i for i in range(clear)}
            width, nxt = min_size + 1, end + 1
        prefix = bytes([p])
    codes.append((table[prefix], width))
    codes.append((end, width))
    return bytes([min_size]) + sub_blocks(pack(codes))


def comment(text):
    return b"\x21\xfe" + sub_blocks(text.encode())


seeds = {}
# Minimum code size 1: clear and 1 at 2 bits, then 0, 4 and the end code at 3.
seeds["lzw-min-code-size-1"] = (header(5, 1, grey_ramp(4)) + descriptor(5, 1) + b"\1" +
                                sub_blocks(pack([(2, 2), (1, 2), (0, 3), (4, 3), (3, 3)])) +
                                comment("next") + b"\x3b")
# A two-colour 64 x 64 picture at minimum code size 1, long enough for 12-bit codes.
px = [((i * 7) ^ (i // 5)) & 1 for i in range(64 * 64)]
seeds["lzw-min-code-size-1-64x64"] = (header(64, 64, grey_ramp(2)) + descriptor(64, 64) +
                                      lzw(px, 1) + b"\x3b")
# Application extensions whose identification block is not 11 bytes long.
frame = descriptor(1, 1) + lzw([1], 2) + b"\x3b"
for name, ident, blocks in [("10", b"ABCDEFGH12", b"\2\7\7\0"),
                            ("14", b"XMP DataXMPabc", b"\2\1\2\0"),
                            ("4", b"ABCD", b"\2\7\7\0"),
                            ("0", b"", b"\2\7\7\0")]:
    seeds["application-ident-of-%s-bytes" % name] = (header(1, 1, grey_ramp(2)) + b"\x21\xff" +
                                                      bytes([len(ident)]) + ident + blocks + frame)

os.makedirs(SEEDS, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(SEEDS, name + ".gif"), "wb") as f:
        f.write(data)

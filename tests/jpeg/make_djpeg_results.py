#!/usr/bin/env python3
"""Regenerates djpeg_results.txt: what Debian's djpeg (libjpeg-turbo-progs)
decodes from every file of ${PICTOR_CORPUS_DIR}/jpeg at scales 1/1, 1/2, 1/4
and 1/8, with the codec's settings: floating-point DCT, fancy upsampling,
block smoothing. Each line is

    <path under jpeg/> <denominator> <layout> <width> <height> <crc32 hex>

with layout bgr24 (colour, rows of B, G, R), gray8 (grey files, quantised by
the library to 236 levels as the codec does) or bgra32 (CMYK and YCCK
through the codec's CMYK rule), or

    <path> <denominator> error      djpeg fails
    <path> <denominator> limit      the bitmap would exceed the default 1 GiB

Raw CMYK samples come from ImageMagick (same library) because djpeg only
writes CMYK already turned into RGB; every CMYK pixel is checked against
djpeg's RGB before it is used. Usage: make_djpeg_results.py [corpus dir [table]]
(scripts/regen-tables runs it with the other tables' makers)
"""
import os
import subprocess
import sys
import zlib

LIMIT = 1 << 30


def frame_header(data):
    """(width, height, components) of the first SOF, or None."""
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            i += 2
            continue
        length = (data[i + 2] << 8) | data[i + 3]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            if i + 10 > len(data):
                return None
            h = (data[i + 5] << 8) | data[i + 6]
            w = (data[i + 7] << 8) | data[i + 8]
            return w, h, data[i + 9]
        if marker == 0xDA:
            return None
        i += 2 + length
    return None


def parse_pnm(out):
    fields = []
    pos = 0
    while len(fields) < 4:
        while out[pos:pos + 1].isspace():
            pos += 1
        if out[pos:pos + 1] == b'#':
            pos = out.index(b'\n', pos)
            continue
        end = pos
        while not out[end:end + 1].isspace():
            end += 1
        fields.append(out[pos:end])
        pos = end
    pos += 1
    return fields[0], int(fields[1]), int(fields[2]), out[pos:]


def djpeg(path, denom, extra=()):
    r = subprocess.run(['djpeg', '-dct', 'float', '-scale', '1/%d' % denom, *extra, '-pnm', path],
                       capture_output=True, timeout=120)
    if r.returncode == 1 or not r.stdout:
        return None
    return parse_pnm(r.stdout)


def raw_cmyk(path, w, h, denom, rgb):
    args = ['convert', '-define', 'jpeg:dct-method=float']
    if denom > 1:
        args += ['-define', 'jpeg:size=%dx%d' % (max(1, w // denom), max(1, h // denom))]
    raw = subprocess.run(args + [path, '-depth', '8', 'cmyk:-'], capture_output=True,
                         timeout=120).stdout
    ow, oh = len(rgb) // 3, 1
    if len(raw) != len(rgb) // 3 * 4:
        sys.exit('%s 1/%d: ImageMagick gave %d bytes, djpeg %d' % (path, denom, len(raw), len(rgb)))
    out = bytearray(len(raw))
    for i in range(0, len(raw), 4):
        # ImageMagick inverts Adobe CMYK; the library delivers it as stored.
        c, m, y, k = 255 - raw[i], 255 - raw[i + 1], 255 - raw[i + 2], 255 - raw[i + 3]
        j = i // 4 * 3
        if [rgb[j], rgb[j + 1], rgb[j + 2]] != [int(c * k / 255 + 0.5), int(m * k / 255 + 0.5),
                                                 int(y * k / 255 + 0.5)]:
            sys.exit('%s 1/%d: ImageMagick CMYK disagrees with djpeg at pixel %d' % (path, denom, i // 4))
        out[i:i + 4] = bytes((y * k // 255, m * k // 255, c * k // 255, 255))
    return bytes(out)


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        'PICTOR_CORPUS_DIR', os.path.join(os.path.dirname(__file__), '../../../shared/corpus'))
    root = os.path.join(corpus, 'jpeg')
    files = []
    for d, _, names in os.walk(root):
        for n in names:
            if n.lower().endswith(('.jpg', '.jpeg')):
                files.append(os.path.relpath(os.path.join(d, n), root))
    lines = []
    for rel in sorted(files):
        path = os.path.join(root, rel)
        data = open(path, 'rb').read()
        header = frame_header(data)
        for denom in (1, 2, 4, 8):
            if header:
                w, h, comps = header
                ow, oh = -(-w // denom), -(-h // denom)
                bpp = 1 if comps == 1 else (4 if comps == 4 else 3)
                if ow * oh * bpp > LIMIT:
                    lines.append('%s %d limit' % (rel, denom))
                    continue
            out = djpeg(path, denom)
            if out is None:
                lines.append('%s %d error' % (rel, denom))
                continue
            kind, ow, oh, pixels = out
            if kind == b'P5':
                out = djpeg(path, denom, ('-colors', '236'))
                if out is None:
                    lines.append('%s %d error' % (rel, denom))
                    continue
                layout, pixels = 'gray8', out[3]
            elif header and header[2] == 4:
                layout, pixels = 'bgra32', raw_cmyk(path, header[0], header[1], denom, pixels)
            else:
                bgr = bytearray(pixels)
                bgr[0::3], bgr[2::3] = pixels[2::3], pixels[0::3]
                layout, pixels = 'bgr24', bytes(bgr)
            lines.append('%s %d %s %d %d %08x' % (rel, denom, layout, ow, oh,
                                                  zlib.crc32(pixels) & 0xFFFFFFFF))
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'djpeg_results.txt')
    with open(target, 'w') as f:
        f.write('# Made by make_djpeg_results.py from djpeg %s; do not edit.\n' %
                subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'libjpeg-turbo-progs'],
                               capture_output=True, text=True).stdout)
        f.write('\n'.join(lines) + '\n')
    print('%d lines, %d files' % (len(lines), len(files)))


if __name__ == '__main__':
    main()

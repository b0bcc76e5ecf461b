#!/usr/bin/env python3
# Writes seeds/: a placeable WMF and an EMF that use most record kinds the
# players know (objects, shapes, text, clipping, saved states, a small DIB).
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, 'seeds')
os.makedirs(out, exist_ok=True)

def dib(w=4, h=4):
    rows = b''
    for y in range(h):
        row = b''.join(bytes((255 * (x % 2), 0, 255 * (y % 2))) for x in range(w))
        rows += row + b'\0' * ((4 - len(row) % 4) % 4)
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows

def wmf_rec(fn, *words, tail=b''):
    body = b''.join(struct.pack('<h' if w < 0 else '<H', w) for w in words) + tail
    if len(body) % 2:
        body += b'\0'
    return struct.pack('<IH', 3 + len(body) // 2, fn) + body

def wmf():
    d = dib()
    recs = [
        wmf_rec(0x0103, 8),                      # SetMapMode anisotropic
        wmf_rec(0x020B, 0, 0),                   # SetWindowOrg
        wmf_rec(0x020C, 100, 100),               # SetWindowExt
        wmf_rec(0x02FA, 1, 1, 0, 0x00FF, 0),     # CreatePenIndirect dash, red
        wmf_rec(0x02FC, 2, 0xFF00, 0x0000, 5),   # CreateBrushIndirect hatched diagcross, green
        wmf_rec(0x02FB, -12, 0, 0, 0, 700, tail=b'\0\0\0\x80\0\0\0\0' + b'MS Gothic'.ljust(32, b'\0')),
        wmf_rec(0x012D, 0), wmf_rec(0x012D, 1), wmf_rec(0x012D, 2),
        wmf_rec(0x001E),                         # SaveDC
        wmf_rec(0x0416, 90, 90, 5, 5),           # IntersectClipRect
        wmf_rec(0x041B, 60, 60, 10, 10),         # Rectangle
        wmf_rec(0x0418, 95, 95, 40, 40),         # Ellipse
        wmf_rec(0x061C, 20, 20, 50, 90, 5, 60),  # RoundRect
        wmf_rec(0x0817, 0, 50, 50, 100, 80, 80, 20, 20),  # Arc
        wmf_rec(0x081A, 50, 0, 100, 50, 70, 70, 30, 30),  # Pie
        wmf_rec(0x0830, 0, 0, 100, 100, 99, 99, 1, 1),    # Chord
        wmf_rec(0x0127, -1),                     # RestoreDC
        wmf_rec(0x0106, 2),                      # SetPolyFillMode winding
        wmf_rec(0x0538, 2, 3, 3, 10, 10, 50, 10, 30, 40, 20, 20, 60, 20, 40, 50),
        wmf_rec(0x0325, 3, 0, 0, 99, 50, 0, 99),  # Polyline
        wmf_rec(0x0104, 7),                      # SetROP2 xor
        wmf_rec(0x0214, 0, 0), wmf_rec(0x0213, 99, 99),
        wmf_rec(0x0201, 0xFFFF, 0x0000),         # SetBkColor
        wmf_rec(0x0209, 0x0080, 0x0080),         # SetTextColor
        wmf_rec(0x0521, 4, tail=b'\x93\xfa\x96\x7b' + struct.pack('<hh', 70, 10)),  # TextOut (SJIS)
        wmf_rec(0x0A32, 30, 5, 2, 4, 0, 0, 40, 40, tail=b'Ab' + struct.pack('<hh', 8, 8)),
        wmf_rec(0x0F43, 0x0020, 0x00CC, 0, 4, 4, 0, 0, 30, 30, 60, 60, tail=d),  # StretchDIB
        wmf_rec(0x041F, 0x00FF, 0x00FF, 50, 50),  # SetPixel
        wmf_rec(0x01F0, 0), wmf_rec(0x01F0, 1), wmf_rec(0x01F0, 2),
        wmf_rec(0x0000),
    ]
    body = b''.join(recs)
    maxrec = max(struct.unpack_from('<I', r)[0] for r in recs)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, 3, maxrec, 0)
    place = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 100, 100, 96, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from('<H', place, i)[0]
    return place + struct.pack('<H', checksum) + header + body

def emf_rec(t, payload):
    if len(payload) % 4:
        payload += b'\0' * (4 - len(payload) % 4)
    return struct.pack('<II', t, 8 + len(payload)) + payload

def emf():
    bounds = struct.pack('<iiii', 0, 0, 99, 99)
    d = dib()
    bmi, bits = d[:40], d[40:]
    sdib_off = 8 + 72
    recs = [
        emf_rec(17, struct.pack('<I', 1)),                               # SetMapMode text
        emf_rec(38, struct.pack('<IIiiI', 1, 2, 3, 0, 0xFF0000)),        # CreatePen dot blue
        emf_rec(39, struct.pack('<IIII', 2, 2, 0x00FF00, 4)),            # CreateBrush hatched cross
        emf_rec(95, struct.pack('<IIIIIIIIIII', 3, 0, 0, 0, 0, 0x10000, 6, 0, 0x0000FF, 0, 0)),  # ExtCreatePen
        emf_rec(37, struct.pack('<I', 1)), emf_rec(37, struct.pack('<I', 2)),
        emf_rec(43, struct.pack('<iiii', 5, 5, 60, 60)),                  # Rectangle
        emf_rec(37, struct.pack('<I', 3)),
        emf_rec(42, struct.pack('<iiii', 30, 30, 95, 80)),                # Ellipse
        emf_rec(47, struct.pack('<iiiiiiii', 0, 0, 99, 99, 99, 50, 50, 0)),  # Pie
        emf_rec(33, b''),                                                 # SaveDC
        emf_rec(30, struct.pack('<iiii', 10, 10, 90, 90)),                # IntersectClipRect
        emf_rec(59, b''),                                                 # BeginPath
        emf_rec(27, struct.pack('<ii', 10, 90)),
        emf_rec(5, bounds + struct.pack('<I', 3) + struct.pack('<iiiiii', 30, 10, 70, 10, 90, 90)),
        emf_rec(61, b''), emf_rec(60, b''), emf_rec(63, b''),             # Close, End, StrokeAndFill
        emf_rec(34, struct.pack('<i', -1)),                               # RestoreDC
        emf_rec(36, struct.pack('<ffffffI', 1, 0.2, -0.2, 1, 5, 0, 4)),   # ModifyWorldTransform set
        emf_rec(91, bounds + struct.pack('<IIII', 2, 6, 3, 3) + struct.pack('<hhhhhhhhhhhh', 10, 10, 50, 10, 30, 40, 20, 20, 60, 20, 40, 50)),
        emf_rec(82, struct.pack('<IiiiiiBBBBBBBB', 4, -14, 0, 0, 0, 400, 0, 1, 0, 128, 0, 0, 0, 0) + 'Noto Sans CJK JP'.encode('utf-16-le').ljust(64, b'\0')),
        emf_rec(37, struct.pack('<I', 4)),
        emf_rec(84, bounds + struct.pack('<Iff', 1, 1, 1) + struct.pack('<iiIIIiiiiI', 5, 60, 3, 76, 0, 0, 0, 0, 0, 84) + '日本語'.encode('utf-16-le') + b'\0\0' + struct.pack('<iii', 12, 12, 12)),
        emf_rec(81, bounds + struct.pack('<iiiiiiIIIIIIii', 60, 60, 0, 0, 4, 4, sdib_off, 40, sdib_off + 40, len(bits), 0, 0x00CC0020, 30, 30) + bmi + bits),
        emf_rec(40, struct.pack('<I', 1)),
        emf_rec(14, struct.pack('<III', 0, 16, 20)),
    ]
    body = b''.join(recs)
    total = 88 + len(body)
    header = struct.pack('<II', 1, 88) + bounds + struct.pack('<iiii', 0, 0, 2646, 2646) + \
        struct.pack('<IIIIHHIIIiiii', 0x464D4520, 0x10000, total, len(recs) + 1, 5, 0, 0, 0, 0, 96, 96, 25, 25)
    # The reference device: 96 pixels per 25.4 mm, written as whole millimetres.
    return header + body

open(os.path.join(out, 'records.wmf'), 'wb').write(wmf())
open(os.path.join(out, 'records.emf'), 'wb').write(emf())

"""Writes "full command" metafiles: one record family per panel of 200 x 150 pixels, 4 x 4 panels.
  full.wmf   text (alignment, escapement, opaque, ExtTextOut rectangles and advances, character
             sets), clipping with SaveDC/RestoreDC, bitmap records, palettes, raster-operation
             pens, objects deleted while selected, a y-up window, window changes, shapes,
             justification, fill modes, pen styles
  bitmaps.wmf  DIB depths and run-length DIBs, source rectangles (negative, partial, outside),
             raster operations, an isotropic window, text under x- and y-flipped windows
  fine.wmf   a window of 15 units a pixel (1440 an inch): the bitmap records (SetDIBitsToDevice
             keeps its pixels, the blits their units), clip rectangles (in units) and regions
             (in pixels)
  text.emf   the text records of an EMF: alignment, escapement, opaque and clipped, character
             sets and one-byte records, a y-up window, world transforms, font styles and widths,
             justification, the current position, the short text record, ETO_PDY, a scaled window
Record numbers come from graphics/WmfRecords.h and graphics/EmfRecords.h.
usage: fullcommand.py OUTDIR"""
import math
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..', '..'))


def constants(header):
    with open(os.path.join(SOURCE, 'graphics', header)) as f:
        return {m.group(1): int(m.group(2), 0)
                for m in re.finditer(r'\b((?:META|EMR)_\w+) = (0x[0-9A-Fa-f]+|\d+)', f.read())}


R = {**constants('WmfRecords.h'), **constants('EmfRecords.h')}
globals().update(R)

SRCCOPY, SRCPAINT, SRCAND, SRCINVERT = 0x00CC0020, 0x00EE0086, 0x008800C6, 0x00660046
SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY = 0x00440328, 0x00330008, 0x001100A6, 0x00C000CA
MERGEPAINT, PATCOPY, PATINVERT, DSTINVERT = 0x00BB0226, 0x00F00021, 0x005A0049, 0x00550009
TOP, BASE, BOTTOM, LEFT, CENTER, RIGHT, UPDATECP = 0, 24, 8, 0, 6, 2, 1
TRANSPARENT, OPAQUE = 1, 2
ETO_OPAQUE, ETO_CLIPPED, ETO_PDY = 2, 4, 0x2000
W, H = 800, 600


def RGB(r, g, b):
    return r | g << 8 | b << 16


def quadrant_dib(bpp, w=8, h=8, compression=0, topdown=False):
    """A DIB of four quadrants: top left red, top right green, bottom left blue, bottom right
    yellow (two colours at one bit). compression 1 and 2 are run-length (8 and 4 bits)."""
    colours = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)]

    def quadrant(x, top_row):
        return (0 if top_row < h // 2 else 2) + (0 if x < w // 2 else 1)

    def row_from_top(y):
        return y if topdown else h - 1 - y

    def pad(row):
        return row + b'\0' * ((-len(row)) % 4)

    if bpp <= 8:
        n = 2 if bpp == 1 else 4
        table = b''.join(bytes([c[2], c[1], c[0], 0]) for c in colours[:n])
        if compression:
            bits = b''
            for y in range(h):
                first, last = quadrant(0, row_from_top(y)), quadrant(w - 1, row_from_top(y))
                if compression == 2:
                    first, last = first * 0x11, last * 0x11
                bits += bytes([w // 2, first, w - w // 2, last, 0, 0])
            bits += b'\0\1'
        else:
            rows = []
            for y in range(h):
                idx = [quadrant(x, row_from_top(y)) % n for x in range(w)]
                if bpp == 8:
                    row = bytes(idx)
                elif bpp == 4:
                    row = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, w, 2))
                else:
                    v = 0
                    for i in idx:
                        v = v << 1 | i
                    row = v.to_bytes((w + 7) // 8, 'big')
                rows.append(pad(row))
            bits = b''.join(rows)
        return struct.pack('<IiiHHIIiiII', 40, w, -h if topdown else h, 1, bpp, compression,
                           len(bits) if compression else 0, 0, 0, n, 0) + table + bits
    rows = []
    for y in range(h):
        row = b''
        for x in range(w):
            r, g, b = colours[quadrant(x, row_from_top(y))]
            if bpp == 16:
                row += struct.pack('<H', (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
            elif bpp == 32:
                row += bytes([b, g, r, 0])
            else:
                row += bytes([b, g, r])
        rows.append(pad(row))
    head = struct.pack('<IiiHHIIiiII', 40, w, -h if topdown else h, 1, bpp, compression, 0, 0, 0,
                       0, 0)
    if compression == 3:
        head += struct.pack('<III', 0xFF0000, 0xFF00, 0xFF)
    return head + b''.join(rows)


def palette_index_dib(w=8, h=8):
    """8 bits with a DIB_PAL_COLORS table: indexes 0 to 3 by quadrant."""
    head = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, 0, 0, 0, 4, 0)
    rows = b''.join(bytes((0 if h - 1 - y < h // 2 else 2) + (0 if x < w // 2 else 1)
                          for x in range(w)) for y in range(h))
    return head + struct.pack('<4H', 0, 1, 2, 3) + rows


def mono_bitmap16(w=8, h=8):
    """An old monochrome bitmap: a checker of 2-pixel squares, rows top first."""
    wb = ((w + 15) // 16) * 2
    bits = b''
    for y in range(h):
        v = 0
        for x in range(w):
            if ((x // 2) + (y // 2)) % 2:
                v |= 1 << (wb * 8 - 1 - x)
        bits += v.to_bytes(wb, 'big')
    return struct.pack('<hhhhBB', 0, w, h, wb, 1, 1) + bits


class Wmf:
    def __init__(self):
        self.records, self.slots, self.panel_brush = [], [], None

    def rec(self, fn, words=(), tail=b''):
        body = b''.join(struct.pack('<h' if -32768 <= v < 32768 else '<H', v) for v in words)
        body += tail + (b'\0' if len(tail) % 2 else b'')
        self.records.append(struct.pack('<IH', 3 + len(body) // 2, fn) + body)

    def new_slot(self):
        for i, used in enumerate(self.slots):
            if not used:
                self.slots[i] = True
                return i
        self.slots.append(True)
        return len(self.slots) - 1

    def delete(self, i):
        self.rec(META_DELETEOBJECT, (i,))
        self.slots[i] = False

    def select(self, i):
        self.rec(META_SELECTOBJECT, (i,))

    @staticmethod
    def colour(c):
        return (c & 0xFFFF, c >> 16)

    @staticmethod
    def rop(r):
        return (r & 0xFFFF, r >> 16)

    def pen(self, style, width, c):
        self.rec(META_CREATEPENINDIRECT, (style, width, 0) + self.colour(c))
        return self.new_slot()

    def brush(self, style, c, hatch=0):
        self.rec(META_CREATEBRUSHINDIRECT, (style,) + self.colour(c) + (hatch,))
        return self.new_slot()

    def font(self, h, face, esc=0, weight=400, charset=0):
        name = face.encode('latin1') + b'\0'
        self.rec(META_CREATEFONTINDIRECT, (h, 0, esc, esc, weight),
                 bytes([0, 0, 0, charset, 0, 0, 0, 0]) + name + b'\0' * (32 - len(name)))
        return self.new_slot()

    def region(self, l, t, r, b):
        scan = struct.pack('<hhhhhh', 2, t, b, l, r, 2)
        self.rec(META_CREATEREGION, (), struct.pack('<hhihhh', 0, 6, 0, 22 + len(scan), 1, 1) +
                 struct.pack('<hhhh', l, t, r, b) + scan)
        return self.new_slot()

    def box(self, fn, l, t, r, b):
        self.rec(fn, (b, r, t, l))

    def move(self, x, y):
        self.rec(META_MOVETO, (y, x))

    def line(self, x, y):
        self.rec(META_LINETO, (y, x))

    def text_out(self, x, y, s):
        b = s.encode('latin1')
        self.rec(META_TEXTOUT, (len(b),), b + (b'\0' if len(b) % 2 else b'') +
                 struct.pack('<hh', y, x))

    def ext_text_out(self, x, y, s, options=0, rect=None, dx=None):
        b = s if isinstance(s, bytes) else s.encode('latin1')
        tail = b + (b'\0' if len(b) % 2 else b'')
        if dx:
            tail += b''.join(struct.pack('<h', d) for d in dx)
        self.rec(META_EXTTEXTOUT, (y, x, len(b), options) + (tuple(rect) if rect else ()), tail)

    def begin_panel(self, i, black_pen):
        # Each panel starts with a fresh white brush and the black pen.
        if self.panel_brush is not None:
            self.delete(self.panel_brush)
        self.panel_brush = self.brush(0, RGB(255, 255, 255))
        self.select(self.panel_brush)
        self.select(black_pen)
        return (i % 4) * 200, (i // 4) * 150

    def file(self, units_per_inch=96):
        self.rec(META_EOF)
        body = b''.join(self.records)
        largest = max(struct.unpack('<I', r[:4])[0] for r in self.records)
        head = struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, len(self.slots), largest,
                           0)
        scale = units_per_inch // 96
        placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, W * scale, H * scale,
                                units_per_inch, 0)
        check = 0
        for i in range(0, 20, 2):
            check ^= struct.unpack('<H', placeable[i:i + 2])[0]
        return placeable + struct.pack('<H', check) + head + body


def full_wmf():
    m = Wmf()
    black = m.pen(0, 1, 0)
    # 0: alignments
    x0, y0 = m.begin_panel(0, black)
    f = m.font(-16, 'Arial')
    m.select(f)
    m.rec(META_SETTEXTCOLOR, m.colour(0))
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    aligns = [(h, v) for v in (TOP, BASE, BOTTOM) for h in (LEFT, CENTER, RIGHT)]
    for k, (h, v) in enumerate(aligns):
        m.rec(META_SETTEXTALIGN, (h | v,))
        m.text_out(x0 + 100, y0 + 15 + k * 15, 'Ab%d' % k)
    m.move(x0 + 100, y0 + 5)
    m.line(x0 + 100, y0 + 145)
    m.select(black)
    m.delete(f)
    # 1: escapement with each alignment
    x0, y0 = m.begin_panel(1, black)
    cases = [(300, LEFT | TOP), (300, CENTER | BASE), (300, RIGHT | BOTTOM), (900, LEFT | TOP),
             (900, CENTER | BASE), (900, RIGHT | BOTTOM)]
    for k, (esc, a) in enumerate(cases):
        f = m.font(-14, 'Arial', esc)
        m.select(f)
        m.rec(META_SETTEXTALIGN, (a,))
        m.text_out(x0 + 35 + (k % 3) * 65, y0 + (60 if k < 3 else 135), 'Rot')
        m.select(black)
        m.delete(f)
    # 2: opaque and transparent, ExtTextOut rectangles and advances
    x0, y0 = m.begin_panel(2, black)
    f = m.font(-16, 'Arial')
    m.select(f)
    m.rec(META_SETTEXTALIGN, (0,))
    m.rec(META_SETBKCOLOR, m.colour(RGB(255, 255, 0)))
    m.rec(META_SETTEXTCOLOR, m.colour(RGB(0, 0, 160)))
    m.rec(META_SETBKMODE, (OPAQUE,))
    m.text_out(x0 + 10, y0 + 5, 'Opaque')
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    m.text_out(x0 + 110, y0 + 5, 'Transp')
    m.ext_text_out(x0 + 10, y0 + 35, 'OpaqueRect', ETO_OPAQUE, (x0 + 5, y0 + 30, x0 + 190, y0 + 60))
    m.rec(META_SETBKMODE, (OPAQUE,))
    m.ext_text_out(x0 + 10, y0 + 70, 'ClippedText', ETO_CLIPPED,
                   (x0 + 10, y0 + 72, x0 + 70, y0 + 82))
    m.ext_text_out(x0 + 10, y0 + 95, 'Spaced', 0, None, [20] * 6)
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    m.ext_text_out(x0 + 150, y0 + 120, '', ETO_OPAQUE, (x0 + 150, y0 + 120, x0 + 190, y0 + 145))
    m.select(black)
    m.delete(f)
    m.rec(META_SETTEXTCOLOR, m.colour(0))
    # 3: faces and character sets
    x0, y0 = m.begin_panel(3, black)
    faces = [('Symbol', 2, b'abgdp'), ('Times New Roman', 0, b'Times \xe9\xe8'),
             ('Courier New', 0, b'Courier'), ('Symbol', 2, b'\xa5\xb3\xd6\xe5'),
             ('Arial', 0, b'Arial Bold')]
    for k, (face, charset, s) in enumerate(faces):
        f = m.font(-18, face, weight=700 if k == 4 else 400, charset=charset)
        m.select(f)
        m.ext_text_out(x0 + 10, y0 + 5 + k * 28, s)
        m.select(black)
        m.delete(f)
    # 4: clip rectangles, saved and restored
    x0, y0 = m.begin_panel(4, black)
    b = m.brush(0, RGB(0, 128, 255))
    m.select(b)
    m.rec(META_SAVEDC)
    m.box(META_INTERSECTCLIPRECT, x0 + 20, y0 + 20, x0 + 100, y0 + 80)
    m.box(META_ELLIPSE, x0 + 10, y0 + 10, x0 + 120, y0 + 100)
    m.move(x0, y0 + 50)
    m.line(x0 + 190, y0 + 50)
    m.rec(META_RESTOREDC, (-1,))
    m.rec(META_SAVEDC)
    m.box(META_EXCLUDECLIPRECT, x0 + 130, y0 + 40, x0 + 170, y0 + 70)
    m.box(META_RECTANGLE, x0 + 110, y0 + 20, x0 + 190, y0 + 90)
    m.rec(META_RESTOREDC, (-1,))
    m.move(x0, y0 + 120)
    m.line(x0 + 190, y0 + 140)
    m.select(black)
    m.delete(b)
    # 5: a clip region, offset, restored
    x0, y0 = m.begin_panel(5, black)
    b = m.brush(0, RGB(200, 0, 200))
    m.select(b)
    m.rec(META_SAVEDC)
    r = m.region(x0 + 30, y0 + 20, x0 + 110, y0 + 90)
    m.rec(META_SELECTCLIPREGION, (r,))
    m.box(META_RECTANGLE, x0 + 10, y0 + 10, x0 + 190, y0 + 140)
    m.move(x0, y0 + 70)
    m.line(x0 + 199, y0 + 70)
    m.rec(META_OFFSETCLIPRGN, (40, 60))
    m.box(META_ELLIPSE, x0 + 10, y0 + 10, x0 + 190, y0 + 140)
    m.rec(META_RESTOREDC, (-1,))
    m.box(META_ELLIPSE, x0 + 150, y0 + 100, x0 + 190, y0 + 140)
    m.delete(r)
    m.select(black)
    m.delete(b)
    # 6: DIB records: 1:1, stretched, source quarters, mirrored, inverted, without a bitmap
    x0, y0 = m.begin_panel(6, black)
    d = quadrant_dib(24)
    top_down = quadrant_dib(24, topdown=True)
    m.rec(META_DIBBITBLT, m.rop(SRCCOPY) + (0, 0, 8, 8, y0 + 10, x0 + 10), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (8, 8, 0, 0, 32, 32, y0 + 10, x0 + 30), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (4, 4, 0, 0, 32, 32, y0 + 10, x0 + 70), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 8, 8, 0, 0, 32, 32, y0 + 10, x0 + 110), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 4, 4, 0, 0, 32, 32, y0 + 10, x0 + 150), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 8, 8, 0, 0, 32, -32, y0 + 60, x0 + 62), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 8, 8, 0, 0, -32, 32, y0 + 92, x0 + 70), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (8, 8, 0, 0, 32, -32, y0 + 60, x0 + 142), d)
    m.rec(META_STRETCHDIB, m.rop(NOTSRCCOPY) + (0, 8, 8, 0, 0, 32, 32, y0 + 60, x0 + 150), d)
    m.rec(META_SETDIBTODEV, (0, 8, 0, 0, 0, 8, 8, y0 + 60, x0 + 10), d)
    m.rec(META_DIBBITBLT, m.rop(SRCCOPY) + (0, 0, 8, 8, y0 + 100, x0 + 10), top_down)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 8, 8, 0, 0, 24, 24, y0 + 100, x0 + 30), top_down)
    hatch = m.brush(2, RGB(0, 0, 0), 3)
    m.select(hatch)
    m.rec(META_SETBKCOLOR, m.colour(RGB(255, 255, 255)))
    m.rec(META_SETBKMODE, (OPAQUE,))
    m.rec(META_DIBBITBLT, m.rop(PATCOPY) + (0, 0, 0, 30, 30, y0 + 110, x0 + 110))
    m.rec(META_DIBSTRETCHBLT, m.rop(DSTINVERT) + (8, 8, 0, 0, 0, 30, 30, y0 + 110, x0 + 150))
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    m.select(black)
    m.delete(hatch)
    # 7: old bitmaps and palette colours
    x0, y0 = m.begin_panel(7, black)
    m.rec(META_SETTEXTCOLOR, m.colour(RGB(255, 0, 0)))
    m.rec(META_SETBKCOLOR, m.colour(RGB(0, 0, 255)))
    m.rec(META_BITBLT, m.rop(SRCCOPY) + (0, 0, 8, 8, y0 + 10, x0 + 10), mono_bitmap16())
    m.rec(META_STRETCHBLT, m.rop(SRCCOPY) + (8, 8, 0, 0, 32, 32, y0 + 10, x0 + 30),
          mono_bitmap16())
    m.rec(META_SETTEXTCOLOR, m.colour(0))
    m.rec(META_SETBKCOLOR, m.colour(RGB(255, 255, 255)))
    entries = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)]
    m.rec(META_CREATEPALETTE, (0x300, len(entries)),
          b''.join(bytes([r, g, b, 0]) for r, g, b in entries))
    pal = m.new_slot()
    m.rec(META_SELECTPALETTE, (pal,))
    m.rec(META_REALIZEPALETTE)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (1, 8, 8, 0, 0, 32, 32, y0 + 10, x0 + 80),
          palette_index_dib())
    m.rec(META_SETPALENTRIES, (0, 1), bytes([255, 0, 255, 0]))
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (1, 8, 8, 0, 0, 32, 32, y0 + 10, x0 + 120),
          palette_index_dib())
    m.rec(META_SETDIBTODEV, (1, 8, 0, 0, 0, 8, 8, y0 + 60, x0 + 10), palette_index_dib())
    m.rec(META_DIBCREATEPATTERNBRUSH, (5, 1), palette_index_dib())
    pattern = m.new_slot()
    m.select(pattern)
    m.box(META_RECTANGLE, x0 + 40, y0 + 60, x0 + 100, y0 + 120)
    m.select(black)
    m.delete(pattern)
    # 8: raster-operation pens over yellow
    x0, y0 = m.begin_panel(8, black)
    yellow, hollow, blue = m.brush(0, RGB(255, 255, 0)), m.brush(1, 0), m.pen(0, 6, RGB(0, 0, 255))
    m.select(yellow)
    m.box(META_RECTANGLE, x0 + 5, y0 + 5, x0 + 195, y0 + 145)
    m.select(hollow)
    m.select(blue)
    for k, mode in enumerate([13, 7, 10, 15, 9, 6, 4, 11]):
        m.rec(META_SETROP2, (mode,))
        m.box(META_RECTANGLE, x0 + 15 + (k % 4) * 45, y0 + 15 + (k // 4) * 65,
              x0 + 50 + (k % 4) * 45, y0 + 65 + (k // 4) * 65)
    m.rec(META_SETROP2, (13,))
    m.select(black)
    for i in (blue, yellow, hollow):
        m.delete(i)
    # 9: objects deleted while selected
    x0, y0 = m.begin_panel(9, black)
    b = m.brush(0, RGB(0, 160, 0))
    m.select(b)
    m.box(META_RECTANGLE, x0 + 10, y0 + 10, x0 + 90, y0 + 60)
    m.delete(b)
    m.box(META_RECTANGLE, x0 + 110, y0 + 10, x0 + 190, y0 + 60)
    p = m.pen(0, 5, RGB(255, 0, 0))
    m.select(p)
    m.move(x0 + 10, y0 + 90)
    m.line(x0 + 190, y0 + 90)
    m.delete(p)
    m.move(x0 + 10, y0 + 120)
    m.line(x0 + 190, y0 + 120)
    m.select(black)
    # 10: text in a window whose y runs up
    x0, y0 = m.begin_panel(10, black)
    m.rec(META_SAVEDC)
    m.rec(META_SETWINDOWEXT, (-H, W))
    m.rec(META_SETWINDOWORG, (H, 0))
    cases = [(0, LEFT | TOP), (0, CENTER | BASE), (450, LEFT | TOP), (450, RIGHT | BOTTOM),
             (900, CENTER | BASE)]
    for k, (esc, a) in enumerate(cases):
        f = m.font(-14, 'Arial', esc)
        m.select(f)
        m.rec(META_SETTEXTALIGN, (a,))
        m.text_out(x0 + 20 + k * 38, H - (y0 + 20 + (k % 2) * 60) if k < 2 else H - (y0 + 120),
                   'Flip')
        m.select(black)
        m.delete(f)
    red = m.brush(0, RGB(255, 0, 0))
    m.select(red)
    m.box(META_RECTANGLE, x0 + 10, H - (y0 + 140), x0 + 30, H - (y0 + 130))
    m.select(black)
    m.delete(red)
    m.rec(META_RESTOREDC, (-1,))
    m.rec(META_SETTEXTALIGN, (0,))
    # 11: the window moved and scaled, then restored
    x0, y0 = m.begin_panel(11, black)
    m.rec(META_SAVEDC)
    b = m.brush(0, RGB(0, 0, 200))
    m.select(b)
    m.rec(META_OFFSETWINDOWORG, (-(y0 + 10), -(x0 + 10)))
    m.box(META_RECTANGLE, 0, 0, 40, 30)
    m.rec(META_SCALEWINDOWEXT, (1, 2, 1, 2))
    m.box(META_RECTANGLE, 0, 40, 40, 70)
    m.rec(META_SETWINDOWORG, (-(y0 + 80), -(x0 + 100)))
    m.box(META_RECTANGLE, 0, 0, 30, 30)
    m.rec(META_RESTOREDC, (-1,))
    m.box(META_ELLIPSE, x0 + 150, y0 + 100, x0 + 190, y0 + 140)
    m.select(black)
    m.delete(b)
    # 12: arcs, pies, chords, round rectangles in an opaque hatch
    x0, y0 = m.begin_panel(12, black)
    hatch = m.brush(2, RGB(0, 100, 0), 5)
    m.select(hatch)
    m.rec(META_SETBKMODE, (OPAQUE,))
    m.rec(META_ARC, (y0 + 10, x0 + 100, y0 + 10, x0 + 10, y0 + 70, x0 + 90, y0 + 10, x0 + 10))
    m.rec(META_PIE, (y0 + 40, x0 + 190, y0 + 10, x0 + 150, y0 + 70, x0 + 190, y0 + 10, x0 + 110))
    m.rec(META_CHORD, (y0 + 140, x0 + 10, y0 + 80, x0 + 90, y0 + 140, x0 + 90, y0 + 80, x0 + 10))
    m.rec(META_ROUNDRECT, (20, 20, y0 + 140, x0 + 190, y0 + 80, x0 + 110))
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    m.select(black)
    m.delete(hatch)
    # 13: character extra, justification, the current position
    x0, y0 = m.begin_panel(13, black)
    f = m.font(-16, 'Arial')
    m.select(f)
    m.rec(META_SETTEXTCHAREXTRA, (3,))
    m.text_out(x0 + 10, y0 + 10, 'Extra')
    m.rec(META_SETTEXTCHAREXTRA, (0,))
    m.rec(META_SETTEXTJUSTIFICATION, (2, 60))
    m.text_out(x0 + 10, y0 + 40, 'a b c')
    m.rec(META_SETTEXTJUSTIFICATION, (0, 0))
    m.rec(META_SETTEXTALIGN, (UPDATECP,))
    m.move(x0 + 10, y0 + 80)
    m.text_out(0, 0, 'Cp')
    m.text_out(0, 0, 'Next')
    m.rec(META_SETTEXTALIGN, (0,))
    m.select(black)
    m.delete(f)
    # 14: a star in both fill modes
    x0, y0 = m.begin_panel(14, black)
    b = m.brush(0, RGB(255, 128, 0))
    m.select(b)
    star = [(50, 10), (75, 130), (10, 50), (90, 50), (25, 130)]
    for k, mode in enumerate((1, 2)):
        m.rec(META_SETPOLYFILLMODE, (mode,))
        m.rec(META_POLYGON, (len(star),) +
              tuple(v for x, y in star for v in (x0 + x + 100 * k, y0 + y)))
    m.select(black)
    m.delete(b)
    # 15: pen styles and pixels
    x0, y0 = m.begin_panel(15, black)
    for k, style in enumerate((1, 2, 3, 4)):
        p = m.pen(style, 1, 0)
        m.select(p)
        m.move(x0 + 10, y0 + 20 + k * 15)
        m.line(x0 + 190, y0 + 20 + k * 15)
        m.select(black)
        m.delete(p)
    for i in range(10):
        m.rec(META_SETPIXEL, m.colour(RGB(255, 0, 0)) + (y0 + 100 + i * 3, x0 + 10 + i * 5))
    return m.file()


def bitmaps_wmf():
    m = Wmf()
    black = m.pen(0, 1, 0)
    # 0: depths, bit fields and run lengths
    x0, y0 = m.begin_panel(0, black)
    kinds = [(1, 0), (4, 0), (8, 0), (16, 0), (24, 0), (32, 0), (32, 3), (8, 1), (4, 2)]
    for k, (bpp, compression) in enumerate(kinds):
        m.rec(META_STRETCHDIB, m.rop(SRCCOPY) +
              (0, 8, 8, 0, 0, 24, 24, y0 + 10 + (k // 5) * 40, x0 + 10 + (k % 5) * 36),
              quadrant_dib(bpp, compression=compression))
    # 1: source rectangles: negative, halves, larger than the bitmap, parts
    x0, y0 = m.begin_panel(1, black)
    d = quadrant_dib(24)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 8, -8, 0, 8, 32, 32, y0 + 10, x0 + 10), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, -8, 8, 8, 0, 32, 32, y0 + 10, x0 + 50), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (8, -8, 0, 8, 32, 32, y0 + 10, x0 + 90), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 4, 8, 4, 0, 32, 32, y0 + 10, x0 + 130), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (4, 8, 4, 0, 32, 32, y0 + 60, x0 + 10), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 12, 12, -2, -2, 32, 32, y0 + 60, x0 + 50), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (12, 12, -2, -2, 32, 32, y0 + 60, x0 + 90), d)
    m.rec(META_DIBBITBLT, m.rop(SRCCOPY) + (2, 2, 4, 4, y0 + 60, x0 + 140), d)
    m.rec(META_SETDIBTODEV, (0, 4, 0, 2, 2, 4, 4, y0 + 110, x0 + 10), d)
    m.rec(META_SETDIBTODEV, (0, 4, 4, 0, 0, 8, 8, y0 + 110, x0 + 40), d)
    # 2: raster operations over magenta, with a cyan brush
    x0, y0 = m.begin_panel(2, black)
    magenta = m.brush(0, RGB(255, 0, 255))
    m.select(magenta)
    m.box(META_RECTANGLE, x0 + 5, y0 + 5, x0 + 195, y0 + 145)
    m.select(black)
    m.delete(magenta)
    cyan = m.brush(0, RGB(0, 255, 255))
    m.select(cyan)
    rops = [SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
            MERGEPAINT, PATINVERT]
    for k, r in enumerate(rops):
        m.rec(META_STRETCHDIB, m.rop(r) +
              (0, 8, 8, 0, 0, 28, 28, y0 + 10 + (k // 5) * 45, x0 + 10 + (k % 5) * 36), d)
    m.select(black)
    m.delete(cyan)
    # 3: an isotropic window twice as wide as high
    x0, y0 = m.begin_panel(3, black)
    m.rec(META_SAVEDC)
    m.rec(META_SETMAPMODE, (7,))
    m.rec(META_SETWINDOWEXT, (600, 1600))
    green = m.brush(0, RGB(0, 128, 0))
    m.select(green)
    m.box(META_RECTANGLE, 2 * x0 + 20, y0 + 20, 2 * x0 + 200, y0 + 100)
    m.rec(META_RESTOREDC, (-1,))
    m.select(black)
    m.delete(green)
    # 4: text in a window whose x runs left
    x0, y0 = m.begin_panel(4, black)
    m.rec(META_SAVEDC)
    m.rec(META_SETWINDOWEXT, (H, -W))
    m.rec(META_SETWINDOWORG, (0, W))
    f = m.font(-16, 'Arial')
    m.select(f)
    m.text_out(W - (x0 + 20), y0 + 20, 'XFlip')
    turned = m.font(-16, 'Arial', 450)
    m.select(turned)
    m.text_out(W - (x0 + 60), y0 + 100, 'Esc45')
    red = m.brush(0, RGB(255, 0, 0))
    m.select(red)
    m.box(META_RECTANGLE, W - (x0 + 10), y0 + 130, W - (x0 + 40), y0 + 145)
    m.rec(META_RESTOREDC, (-1,))
    m.select(black)
    for i in (f, turned, red):
        m.delete(i)
    # 5: ExtTextOut in a window whose y runs up
    x0, y0 = m.begin_panel(5, black)
    m.rec(META_SAVEDC)
    m.rec(META_SETWINDOWEXT, (-H, W))
    m.rec(META_SETWINDOWORG, (H, 0))
    f = m.font(-16, 'Arial')
    m.select(f)
    m.rec(META_SETBKMODE, (OPAQUE,))
    m.rec(META_SETBKCOLOR, m.colour(RGB(255, 255, 0)))
    m.ext_text_out(x0 + 10, H - (y0 + 10), 'DxFlip', ETO_OPAQUE,
                   (x0 + 5, H - (y0 + 5), x0 + 150, H - (y0 + 40)), [20] * 6)
    m.rec(META_SETTEXTALIGN, (BASE,))
    m.ext_text_out(x0 + 10, H - (y0 + 80), 'Base')
    m.rec(META_SETTEXTALIGN, (BOTTOM | RIGHT,))
    m.ext_text_out(x0 + 190, H - (y0 + 120), 'BotRight')
    m.rec(META_SETBKMODE, (TRANSPARENT,))
    m.rec(META_RESTOREDC, (-1,))
    m.select(black)
    m.delete(f)
    return m.file()


def fine_wmf():
    m = Wmf()
    u = 15  # units a pixel
    d = quadrant_dib(24, w=32, h=32)
    m.rec(META_SETDIBTODEV, (0, 32, 0, 0, 0, 32, 32, 10 * u, 10 * u), d)
    m.rec(META_STRETCHDIB, m.rop(SRCCOPY) + (0, 32, 32, 0, 0, 32 * u, 32 * u, 10 * u, 50 * u), d)
    m.rec(META_DIBSTRETCHBLT, m.rop(SRCCOPY) + (32, 32, 0, 0, 32 * u, 32 * u, 10 * u, 90 * u), d)
    m.rec(META_DIBBITBLT, m.rop(SRCCOPY) + (0, 0, 32, 32, 60 * u, 10 * u), d)
    # Panel 1: clip rectangles in units, clip regions in pixels.
    x0 = 200
    b = m.brush(0, RGB(0, 128, 255))
    m.select(b)
    m.rec(META_SAVEDC)
    m.box(META_INTERSECTCLIPRECT, (x0 + 20) * u, 20 * u, (x0 + 80) * u, 60 * u)
    m.box(META_RECTANGLE, (x0 + 10) * u, 10 * u, (x0 + 100) * u, 100 * u)
    m.rec(META_RESTOREDC, (-1,))
    m.rec(META_SAVEDC)
    r = m.region(x0 + 120, 20, x0 + 180, 60)
    m.rec(META_SELECTCLIPREGION, (r,))
    m.box(META_RECTANGLE, (x0 + 110) * u, 10 * u, (x0 + 190) * u, 100 * u)
    m.rec(META_OFFSETCLIPRGN, (30 * u, 0))
    m.box(META_ELLIPSE, (x0 + 110) * u, 10 * u, (x0 + 190) * u, 140 * u)
    m.rec(META_RESTOREDC, (-1,))
    m.box(META_EXCLUDECLIPRECT, (x0 + 20) * u, 110 * u, (x0 + 60) * u, 130 * u)
    m.box(META_RECTANGLE, (x0 + 10) * u, 100 * u, (x0 + 90) * u, 140 * u)
    return m.file(96 * u)


class Emf:
    def __init__(self):
        self.records, self.handles = [], 0

    def rec(self, t, body=b''):
        body += b'\0' * ((-len(body)) % 4)
        self.records.append(struct.pack('<II', t, 8 + len(body)) + body)

    @staticmethod
    def i32(*v):
        return struct.pack('<%di' % len(v), *v)

    def font(self, h, face, esc=0, weight=400, charset=0, italic=0, underline=0, width=0):
        self.handles += 1
        name = face.encode('utf-16le')
        self.rec(EMR_EXTCREATEFONTINDIRECTW, self.i32(self.handles, h, width, esc, esc, weight) +
                 bytes([italic, underline, 0, charset, 0, 0, 0, 0]) + name +
                 b'\0' * (64 - len(name)))
        return self.handles

    def set(self, t, *v):
        self.rec(t, self.i32(*v))

    def text(self, x, y, s, options=0, rect=(0, 0, -1, -1), dx=None, wide=True):
        enc = s.encode('utf-16le') if wide else s.encode('latin1')
        at = 76
        string = enc + b'\0' * ((-len(enc)) % 4)
        body = self.i32(0, 0, -1, -1) + struct.pack('<Iff', 1, 1.0, 1.0) + self.i32(x, y)
        body += struct.pack('<III', len(s), at, options) + self.i32(*rect)
        body += struct.pack('<I', at + len(string) if dx else 0) + string
        if dx:
            body += self.i32(*dx)
        self.rec(EMR_EXTTEXTOUTW if wide else EMR_EXTTEXTOUTA, body)

    def file(self):
        self.set(EMR_EOF, 0, 0, 20)
        body = b''.join(self.records)
        head = struct.pack('<II', EMR_HEADER, 88) + self.i32(0, 0, W - 1, H - 1)
        head += self.i32(0, 0, W * 2540 // 96, H * 2540 // 96)
        head += struct.pack('<IIIIHHIII', 0x464D4520, 0x10000, 88 + len(body),
                            len(self.records) + 1, self.handles + 1, 0, 0, 0, 0)
        head += self.i32(W, H, W * 254 // 960, H * 254 // 960)
        return head + body


def text_emf():
    e = Emf()
    panel = lambda i: ((i % 4) * 200, (i // 4) * 150)
    e.set(EMR_SETBKMODE, TRANSPARENT)
    # 0: alignments
    x0, y0 = panel(0)
    e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial'))
    aligns = [(h, v) for v in (TOP, BASE, BOTTOM) for h in (LEFT, CENTER, RIGHT)]
    for k, (h, v) in enumerate(aligns):
        e.set(EMR_SETTEXTALIGN, h | v)
        e.text(x0 + 100, y0 + 15 + k * 15, 'Ab%d' % k)
    e.set(EMR_MOVETOEX, x0 + 100, y0 + 5)
    e.set(EMR_LINETO, x0 + 100, y0 + 145)
    e.set(EMR_SETTEXTALIGN, 0)
    # 1: escapement with each alignment
    x0, y0 = panel(1)
    cases = [(300, LEFT | TOP), (300, CENTER | BASE), (300, RIGHT | BOTTOM), (900, LEFT | TOP),
             (900, CENTER | BASE), (900, RIGHT | BOTTOM)]
    for k, (esc, a) in enumerate(cases):
        e.set(EMR_SELECTOBJECT, e.font(-14, 'Arial', esc))
        e.set(EMR_SETTEXTALIGN, a)
        e.text(x0 + 35 + (k % 3) * 65, y0 + (60 if k < 3 else 135), 'Rot')
    e.set(EMR_SETTEXTALIGN, 0)
    # 2: opaque, rectangles, advances, an empty opaque rectangle
    x0, y0 = panel(2)
    e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial'))
    e.set(EMR_SETBKCOLOR, RGB(255, 255, 0))
    e.set(EMR_SETTEXTCOLOR, RGB(0, 0, 160))
    e.set(EMR_SETBKMODE, OPAQUE)
    e.text(x0 + 10, y0 + 5, 'Opaque')
    e.set(EMR_SETBKMODE, TRANSPARENT)
    e.text(x0 + 110, y0 + 5, 'Transp')
    e.text(x0 + 10, y0 + 35, 'OpaqueRect', ETO_OPAQUE, (x0 + 5, y0 + 30, x0 + 190, y0 + 60))
    e.set(EMR_SETBKMODE, OPAQUE)
    e.text(x0 + 10, y0 + 70, 'ClippedText', ETO_CLIPPED, (x0 + 10, y0 + 72, x0 + 70, y0 + 82))
    e.text(x0 + 10, y0 + 95, 'Spaced', 0, (0, 0, -1, -1), [20] * 6)
    e.set(EMR_SETBKMODE, TRANSPARENT)
    e.text(x0 + 150, y0 + 120, '', ETO_OPAQUE, (x0 + 150, y0 + 120, x0 + 190, y0 + 145))
    e.set(EMR_SETTEXTCOLOR, 0)
    # 3: faces, character sets, one-byte records
    x0, y0 = panel(3)
    faces = [('Symbol', 2, 'abgdp', True), ('Times New Roman', 0, 'Times \xe9\xe8', False),
             ('Courier New', 0, 'Courier', True), ('Symbol', 2, '\xa5\xb3\xd6\xe5', False),
             ('Arial', 0, 'Arial Bold', True)]
    for k, (face, charset, s, wide) in enumerate(faces):
        e.set(EMR_SELECTOBJECT, e.font(-18, face, charset=charset, weight=700 if k == 4 else 400))
        e.text(x0 + 10, y0 + 5 + k * 28, s, wide=wide)
    # 4: a window whose y runs up, with escapement
    x0, y0 = panel(4)
    e.rec(EMR_SAVEDC)
    e.set(EMR_SETMAPMODE, 8)
    e.set(EMR_SETWINDOWEXTEX, W, -H)
    e.set(EMR_SETVIEWPORTEXTEX, W, H)
    e.set(EMR_SETWINDOWORGEX, 0, H)
    cases = [(0, LEFT | TOP), (0, CENTER | BASE), (450, LEFT | TOP), (450, RIGHT | BOTTOM),
             (900, CENTER | BASE)]
    for k, (esc, a) in enumerate(cases):
        e.set(EMR_SELECTOBJECT, e.font(-14, 'Arial', esc))
        e.set(EMR_SETTEXTALIGN, a)
        e.text(x0 + 20 + k * 38, H - (y0 + 20 + (k % 2) * 60) if k < 2 else H - (y0 + 120),
               'Flip')
    e.set(EMR_RESTOREDC, -1)
    e.set(EMR_SETTEXTALIGN, 0)
    # 5: world transforms (the text records say the compatible mode)
    x0, y0 = panel(5)
    e.rec(EMR_SAVEDC)
    a = math.radians(30)
    e.rec(EMR_SETWORLDTRANSFORM, struct.pack('<6f', math.cos(a), -math.sin(a), math.sin(a),
                                             math.cos(a), x0 + 30, y0 + 100))
    e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial'))
    e.set(EMR_SETBKMODE, OPAQUE)
    e.set(EMR_SETBKCOLOR, RGB(0, 255, 0))
    e.text(0, 0, 'World30')
    e.set(EMR_SETBKMODE, TRANSPARENT)
    e.rec(EMR_SETWORLDTRANSFORM, struct.pack('<6f', 1.5, 0, 0, 0.7, x0 + 20, y0 + 110))
    e.text(0, 0, 'Scaled')
    e.set(EMR_RESTOREDC, -1)
    # 6: italic, underline, bold, widths
    x0, y0 = panel(6)
    styles = [(1, 0, 400, 0), (0, 1, 400, 0), (0, 0, 700, 0), (0, 0, 400, 4), (0, 0, 400, 14),
              (1, 1, 700, 0)]
    for k, (italic, underline, weight, width) in enumerate(styles):
        e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial', italic=italic, underline=underline,
                                       weight=weight, width=width))
        e.text(x0 + 10, y0 + 5 + k * 23, 'Style %d' % k)
    # 7: justification, the current position, the short text record
    x0, y0 = panel(7)
    e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial'))
    e.set(EMR_SETTEXTJUSTIFICATION, 60, 2)
    e.text(x0 + 10, y0 + 10, 'a b c')
    e.set(EMR_SETTEXTJUSTIFICATION, 0, 0)
    e.set(EMR_SETTEXTALIGN, UPDATECP)
    e.set(EMR_MOVETOEX, x0 + 10, y0 + 50)
    e.text(0, 0, 'Cp')
    e.text(0, 0, 'Next')
    e.set(EMR_SETTEXTALIGN, 0)
    no_rect, small_chars = 0x100, 0x200
    e.rec(EMR_SMALLTEXTOUT, e.i32(x0 + 10, y0 + 90) + struct.pack('<II', 5, no_rect | small_chars) +
          struct.pack('<Iff', 1, 1.0, 1.0) + b'Small')
    # 8: advances in pairs (ETO_PDY)
    x0, y0 = panel(8)
    e.set(EMR_SELECTOBJECT, e.font(-16, 'Arial'))
    e.text(x0 + 10, y0 + 10, 'Steps', ETO_PDY, (0, 0, -1, -1), [15, 6] * 5)
    # 9: a window of half the size: text twice as big
    x0, y0 = panel(9)
    e.rec(EMR_SAVEDC)
    e.set(EMR_SETMAPMODE, 8)
    e.set(EMR_SETWINDOWEXTEX, W // 2, H // 2)
    e.set(EMR_SETVIEWPORTEXTEX, W, H)
    e.set(EMR_SELECTOBJECT, e.font(-20, 'Arial'))
    e.text((x0 + 10) // 2, (y0 + 10) // 2, 'Big')
    e.set(EMR_SELECTOBJECT, e.font(-20, 'Arial', 900))
    e.set(EMR_SETTEXTALIGN, BASE)
    e.text((x0 + 150) // 2, (y0 + 140) // 2, 'Up')
    e.set(EMR_RESTOREDC, -1)
    e.set(EMR_SETTEXTALIGN, 0)
    return e.file()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in (('full.wmf', full_wmf), ('bitmaps.wmf', bitmaps_wmf),
                       ('fine.wmf', fine_wmf), ('text.emf', text_emf)):
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(make())


if __name__ == '__main__':
    main()

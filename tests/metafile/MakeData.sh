#!/bin/sh
# Regenerates data/: a drawing (drawing.svg, written below) converted to EMF
# and WMF by LibreOffice, and each tool's own rendering of those files as
# PNG, cropped to the picture: LibreOffice for both, libwmf (wmf2gd) for the
# WMF. Needs libreoffice-draw-nogui, libwmf-bin, imagemagick and python3.
set -eu
# The reference tools are in scripts/packages.txt; scripts/deps installs them.
need=""
command -v soffice >/dev/null 2>&1 || need="$need libreoffice-draw-nogui"
command -v wmf2gd >/dev/null 2>&1 || need="$need libwmf-bin"
command -v convert >/dev/null 2>&1 || need="$need imagemagick"
if [ -n "$need" ]; then
  echo "MakeData.sh: missing$need; run scripts/deps" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$here/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The drawing: a pale page so the picture's extent shows in the renderings,
# outlined and filled shapes, a wide polyline, a dashed line, an embedded
# 8 x 8 bitmap stretched, Latin and Japanese text.
python3 - "$work/drawing.svg" <<'PY'
import base64, struct, sys, zlib
w = h = 8
raw = b''
for y in range(h):
    raw += b'\0' + b''.join(b'\xff\x00\x00' if (x // 2 + y // 2) % 2 == 0 else b'\x00\x00\xff'
                           for x in range(w))
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
b64 = base64.b64encode(png).decode()
open(sys.argv[1], 'w', encoding='utf-8').write(f'''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="80mm" height="60mm" viewBox="0 0 800 600">
  <rect x="0" y="0" width="800" height="600" fill="#f0f0d0"/>
  <rect x="40" y="40" width="300" height="160" fill="#2060c0" stroke="#000000" stroke-width="8"/>
  <ellipse cx="560" cy="130" rx="180" ry="90" fill="#e0a000" stroke="#802000" stroke-width="6"/>
  <polygon points="60,580 200,300 340,580" fill="#30a040"/>
  <polyline points="380,260 460,400 540,280 620,420 760,300" fill="none" stroke="#c00000" stroke-width="10"/>
  <line x1="40" y1="230" x2="340" y2="230" stroke="#000080" stroke-width="4" stroke-dasharray="24,12"/>
  <image x="420" y="440" width="320" height="140" preserveAspectRatio="none" xlink:href="data:image/png;base64,{b64}"/>
  <text x="380" y="520" font-family="DejaVu Sans" font-size="56" fill="#000000">Ab</text>
  <text x="40" y="280" font-family="Noto Sans CJK JP" font-size="40" fill="#600060">日本語</text>
</svg>''')
PY
cp "$work/drawing.svg" "$out/drawing.svg"

soffice --headless --convert-to emf --outdir "$work" "$work/drawing.svg" >/dev/null 2>&1
soffice --headless --convert-to wmf --outdir "$work" "$work/drawing.svg" >/dev/null 2>&1
cp "$work/drawing.emf" "$out/drawing.emf"
cp "$work/drawing.wmf" "$out/drawing.wmf"

# LibreOffice draws an opened metafile centred on a page, libwmf with a
# margin: crop both to the pale picture.
mkdir -p "$work/emf" "$work/wmf"
soffice --headless --convert-to png --outdir "$work/emf" "$out/drawing.emf" >/dev/null 2>&1
soffice --headless --convert-to png --outdir "$work/wmf" "$out/drawing.wmf" >/dev/null 2>&1
convert "$work/emf/drawing.png" -background white -alpha remove -fuzz 2% -trim +repage \
    -define png:color-type=2 "$out/drawing-emf-libreoffice.png"
convert "$work/wmf/drawing.png" -background white -alpha remove -fuzz 2% -trim +repage \
    -define png:color-type=2 "$out/drawing-wmf-libreoffice.png"
wmf2gd -t png -o "$work/libwmf.png" "$out/drawing.wmf"
convert "$work/libwmf.png" -background white -alpha remove -fuzz 2% -trim +repage \
    -define png:color-type=2 "$out/drawing-wmf-libwmf.png"
ls -l "$out"

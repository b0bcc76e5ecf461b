#!/usr/bin/env bash
# Renders pictor.svg into the PNG sizes of the icon resource and the hicolor theme (ImageMagick).
set -euo pipefail
cd "$(dirname "$0")"
for s in 16 32 48 64 128 256; do
  convert -background none -density 384 pictor.svg -resize "${s}x${s}" -strip "pictor-$s.png"
done

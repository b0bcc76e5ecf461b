#!/usr/bin/env bash
# Renders folium.svg into the PNG sizes of the hicolor theme (ImageMagick).
set -euo pipefail
cd "$(dirname "$0")"
for s in 16 32 48 64 128 256; do
  convert -background none -density 384 folium.svg -resize "${s}x${s}" -strip "folium-$s.png"
done

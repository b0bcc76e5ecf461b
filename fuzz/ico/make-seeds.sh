#!/bin/sh
# Regenerates the seed files of fuzz_ico with ImageMagick: icons with BMP
# entries of several sizes and depths, with masks and with alpha.
set -e
cd "$(dirname "$0")/seeds"
convert -size 32x32 gradient:yellow-green -define icon:auto-resize=32,16 two-sizes.ico
convert -size 16x16 gradient:red-blue -alpha set -channel A -evaluate set 40% alpha-16.ico
convert -size 8x8 xc:red -type palette -colors 2 palette-8.ico

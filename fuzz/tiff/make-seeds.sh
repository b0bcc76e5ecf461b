#!/bin/sh
# Regenerates the seed files of fuzz_tiff with ImageMagick: small TIFFs of
# the common photometric kinds and compressions, one with two pages, one a
# tiled palette with alpha.
set -e
cd "$(dirname "$0")/seeds"
src="-size 7x5 gradient:red-blue"
convert $src -compress LZW rgb-lzw.tif
convert $src -colorspace Gray -compress Zip gray-zip.tif
convert $src -type palette -colors 16 palette.tif
convert $src -monochrome -compress Group4 bilevel-g4.tif
convert $src -alpha set -channel A -evaluate set 50% -define tiff:tile-geometry=16x16 rgba-tiled.tif
convert $src -alpha set -channel A -evaluate set 50% +channel -type PaletteAlpha -define tiff:tile-geometry=16x16 palette-alpha-tiled.tif
convert $src $src -adjoin two-pages.tif

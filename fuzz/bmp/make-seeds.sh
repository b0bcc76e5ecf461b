#!/bin/sh
# Regenerates the seed files of fuzz_bmp with ImageMagick: small pictures in
# each header kind, depth and compression the reader handles.
set -e
cd "$(dirname "$0")/seeds"
src="-size 7x5 gradient:red-blue"
convert $src -type palette -colors 2 BMP2:os2-core-1bit.bmp
convert $src -type palette -colors 16 BMP3:info-4bit.bmp
convert $src -type palette -colors 16 -compress RLE BMP3:info-rle4.bmp
convert $src -type palette -colors 200 -compress RLE BMP3:info-rle8.bmp
convert $src -type palette BMP3:info-8bit.bmp
convert $src BMP3:info-24bit.bmp
convert $src -define bmp:subtype=RGB565 BMP:v5-16bit-565.bmp
convert $src -alpha set -channel A -evaluate set 50% BMP:v5-32bit-alpha.bmp
convert $src -define bmp:format=bmp4 BMP:v4-24bit.bmp

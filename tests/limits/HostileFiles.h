// Builders for the files of the memory-bound check: small hostile files that
// claim large planes or repeat blocks, and plain 4000 x 3000 pictures of each
// format, all made here byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace limits {

using Bytes = std::vector<std::uint8_t>;

// PNG
Bytes pngChunk(const char* type, const Bytes& data);
Bytes pngHeader(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType);
Bytes pngSignature();
Bytes zlibOf(const Bytes& raw);
// A whole file: IHDR, `middle` chunks, one IDAT of the rows, `tail` chunks, IEND.
Bytes pngFile(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType,
              const Bytes& rows, const Bytes& middle = {}, const Bytes& tail = {});
// Unfiltered rows of a gradient, `channels` bytes per pixel.
Bytes pngGradientRows(std::uint32_t w, std::uint32_t h, unsigned channels);

// GIF: screen with a 256-colour table, then `frames` as given.
Bytes gifScreen(unsigned w, unsigned h);
// One frame whose indices are coded 9 bits each, restarting before the table
// grows, so any picture can be written without a real LZW encoder.
Bytes gifFrame(unsigned left, unsigned top, unsigned w, unsigned h, const Bytes& indices);
// A frame descriptor and a code stream that only clears and ends.
Bytes gifEmptyFrame(unsigned w, unsigned h);

// BMP: bottom-up rows as given (already padded), or RLE data.
Bytes bmpFile(std::int32_t w, std::int32_t h, unsigned bits, std::uint32_t compression,
              const Bytes& pixels, unsigned colors = 0);
Bytes dibGradient24(unsigned w, unsigned h);

// ICO: a directory of `count` entries that all point at `image`.
Bytes icoFile(unsigned count, const Bytes& image, unsigned w, unsigned h);
// A 32-bit BMP entry (header with doubled height, pixels, AND mask).
Bytes icoDibEntry32(unsigned w, unsigned h);

// TIFF (little-endian, uncompressed RGB, one strip per directory); each
// further directory is a 1 x 1 picture.
Bytes tiffFile(std::uint32_t w, std::uint32_t h, const Bytes& rgb, unsigned directories = 1,
               bool selfLoop = false);

// WMF with a placeable header (96 units per inch) and the given records.
Bytes wmfFile(int w, int h, std::uint16_t objects, const Bytes& records);
Bytes wmfRecord(std::uint16_t function, const std::vector<std::uint16_t>& params);
// EMF with a frame of the given 0.01 mm size and no drawing records.
Bytes emfFile(std::int32_t frameW, std::int32_t frameH);

// JPEG: a baseline header (one DQT, the SOF, standard Huffman tables implied)
// and a scan of `scanBytes` bytes of zero data.
Bytes jpegHeaderOnly(unsigned w, unsigned h, bool progressive, std::size_t scanBytes);
Bytes jpegWithMarkers(std::size_t count);

} // namespace limits

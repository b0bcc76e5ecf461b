// Small WMF and EMF files built record by record for the playback tests,
// and rendering them onto a bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v);
void Put32(Bytes& b, std::uint32_t v);

// WMF records: 16-bit parameter words (negative values allowed) and raw bytes after them.
class WmfBuilder {
public:
    WmfBuilder& Record(std::uint16_t function, std::initializer_list<int> words,
                       const Bytes& tail = {});
    // A record whose size word says `words` whatever its content.
    WmfBuilder& RawRecord(std::uint32_t sizeWords, std::uint16_t function, const Bytes& params);
    // Placeable: bounding box (0, 0)-(w, h) at `inch` units per inch.
    Bytes Placeable(int w, int h, int inch, int objects = 8) const;
    Bytes Plain(int objects = 8) const;

private:
    Bytes fRecords;
};

// EMF records: 32-bit values and raw bytes.
class EmfBuilder {
public:
    EmfBuilder& Record(std::uint32_t type, std::initializer_list<std::int64_t> values,
                       const Bytes& tail = {});
    EmfBuilder& RawRecord(std::uint32_t type, std::uint32_t size, const Bytes& payload);
    // A frame of w x h pixels of a reference device of `ppi` pixels per inch.
    Bytes File(int w, int h, int handles = 8, int ppi = 96) const;

private:
    Bytes fRecords;
};

// A 4 x 4 bottom-up 24-bit DIB (header and pixels) of one colour, or a header
// that claims `w` x `h` with only those 48 bytes of pixels after it.
Bytes SolidDib(std::uint8_t r, std::uint8_t g, std::uint8_t b, int w = 4, int h = 4);
// A bottom-up 1-bit DIB (header, colour table black and white, rows padded
// to four bytes) with the pixels `set` says 1.
Bytes MonoDib(int w, int h, const std::function<bool(int, int)>& set);
// A 4 x 4 bottom-up 24-bit DIB: its top two rows red, its bottom two blue.
Bytes RedOverBlueDib();
// RGNDATA with the bounds 0, 0, 100, 100 and these rectangles (left, top,
// right, bottom), in the order given.
Bytes RegionData(std::initializer_list<std::array<int, 4>> rects);

void LoadMetafile(TMetafile& m, const Bytes& file);
// The metafile drawn into `dest` of a 24-bit bitmap of w x h filled with `background`.
void Render(TMetafile& metafile, TBitmap& out, int w, int h, const TRect& dest, TColor background);
// 0xRRGGBB of a pixel of a 24-bit bitmap.
std::uint32_t RgbAt(TBitmap& bitmap, int x, int y);

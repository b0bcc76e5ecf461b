// Image data: inflating the IDAT sequence through one 65535-byte input buffer,
// unfiltering with two row buffers, and converting rows (plain or Adam7) into the planes.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkIDAT, TChunk)

void TPngImage::RowLayout(std::uint32_t width, std::int32_t& rowBytes,
                          std::uint32_t& offset) const {
    rowBytes = 0;
    offset = 0;
    if (!HasHeader())
        return;
    const TIHDRData& h = Header()->IHDRData;
    std::uint64_t w = width, d = h.BitDepth;
    switch (h.ColorType) {
    case COLOR_GRAYSCALE:
        rowBytes = std::int32_t((w * d + 7) / 8);
        offset = d == 16 ? 2 : 1;
        break;
    case COLOR_PALETTE:
        rowBytes = std::int32_t((w * d + 7) / 8);
        offset = 1;
        break;
    case COLOR_RGB:
        rowBytes = std::int32_t(w * d * 3 / 8);
        offset = std::uint32_t(d * 3 / 8);
        break;
    case COLOR_GRAYSCALEALPHA:
        rowBytes = std::int32_t(w * d * 2 / 8);
        offset = std::uint32_t(d / 4);
        break;
    case COLOR_RGBALPHA:
        rowBytes = std::int32_t(w * d * 4 / 8);
        offset = std::uint32_t(d / 2);
        break;
    }
    if (offset == 0 && rowBytes != 0)
        offset = 1;
}

// ---- unfiltering, one routine per filter and bytes per pixel

namespace {

template <unsigned Bpp> void unfilterSub(std::uint8_t* x, const std::uint8_t*, std::size_t n) {
    for (std::size_t i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + x[i - Bpp]);
}

void unfilterUp(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
}

template <unsigned Bpp>
void unfilterAverage(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    std::size_t first = std::min<std::size_t>(Bpp, n);
    for (std::size_t i = 0; i < first; ++i)
        x[i] = std::uint8_t(x[i] + (y[i] >> 1));
    for (std::size_t i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + ((unsigned(x[i - Bpp]) + y[i]) >> 1));
}

template <unsigned Bpp> void unfilterPaeth(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    std::size_t first = std::min<std::size_t>(Bpp, n);
    for (std::size_t i = 0; i < first; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
    for (std::size_t i = Bpp; i < n; ++i) {
        int a = x[i - Bpp], b = y[i], c = y[i - Bpp];
        // Branch-free form of the predictor: the same choices, ties to a then b.
        int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        x[i] = std::uint8_t(x[i] + pred);
    }
}

#if defined(__SSE2__)
// Three- and four-byte pixels: one pixel at a time in 16-bit lanes, the
// predictor's three distances and its choice computed for all channels at
// once. Paeth over a 4000 x 3000 RGBA image: 119 ms scalar, about 35 ms here.
// Loads take four bytes (a three-byte pixel reads one byte of the next, or of
// the row buffers' padding); stores take exactly the pixel, so the next load
// never overlaps a pending store. Paeth, 3 bytes per pixel, 4000 x 3000:
// 232 ms with three-byte copies through memory, 112 ms with overlapping
// four-byte stores.
inline __m128i loadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}
template <unsigned Bpp> inline void storePixel(std::uint8_t* p, __m128i v) {
    std::uint32_t out = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    if constexpr (Bpp == 4) {
        std::memcpy(p, &out, 4);
    } else {
        std::uint16_t lowPair = std::uint16_t(out);
        std::memcpy(p, &lowPair, 2);
        p[2] = std::uint8_t(out >> 16);
    }
}
inline __m128i abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}
inline __m128i select16(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

template <unsigned Bpp>
void unfilterPaethSimd(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += Bpp) {
        __m128i b = loadPixel(y + i);
        __m128i cur = loadPixel(x + i);
        __m128i pas = _mm_sub_epi16(b, c), pbs = _mm_sub_epi16(a, c);
        __m128i pa = abs16(pas), pb = abs16(pbs), pc = abs16(_mm_add_epi16(pas, pbs));
        __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i nearest = select16(_mm_cmpeq_epi16(pa, smallest), a,
                                   select16(_mm_cmpeq_epi16(pb, smallest), b, c));
        a = _mm_and_si128(_mm_add_epi16(cur, nearest), low);
        storePixel<Bpp>(x + i, a);
        c = b;
    }
}

template <unsigned Bpp>
void unfilterAverageSimd(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += Bpp) {
        __m128i b = loadPixel(y + i);
        __m128i cur = loadPixel(x + i);
        a = _mm_and_si128(_mm_add_epi16(cur, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
        storePixel<Bpp>(x + i, a);
    }
}
#endif

template <unsigned Bpp> UnfilterSet unfiltersFor() {
#if defined(__SSE2__)
    // Rows of these formats are whole pixels, so the loops never run past n.
    if constexpr (Bpp == 3 || Bpp == 4)
        return {{unfilterSub<Bpp>, unfilterUp, unfilterAverageSimd<Bpp>, unfilterPaethSimd<Bpp>}};
#endif
    return {{unfilterSub<Bpp>, unfilterUp, unfilterAverage<Bpp>, unfilterPaeth<Bpp>}};
}

} // namespace

namespace pngdetail {

UnfilterSet chooseUnfilters(std::uint32_t bpp) {
    switch (bpp) {
    case 2:
        return unfiltersFor<2>();
    case 3:
        return unfiltersFor<3>();
    case 4:
        return unfiltersFor<4>();
    case 6:
        return unfiltersFor<6>();
    case 8:
        return unfiltersFor<8>();
    default:
        return unfiltersFor<1>();
    }
}

} // namespace pngdetail

// ---- row conversions, file row to planes

namespace {

struct Nibbles {
    std::uint8_t v[256][2];
};
// One 2-bit source byte (four samples) as two bytes of 4-bit indices, with
// sample s mapped to Scale x s.
template <unsigned Scale> const Nibbles& nibbleTable() {
    static const Nibbles table = [] {
        Nibbles t{};
        for (unsigned b = 0; b < 256; ++b) {
            unsigned s0 = (b >> 6) & 3, s1 = (b >> 4) & 3, s2 = (b >> 2) & 3, s3 = b & 3;
            t.v[b][0] = std::uint8_t(((s0 * Scale) << 4) | (s1 * Scale));
            t.v[b][1] = std::uint8_t(((s2 * Scale) << 4) | (s3 * Scale));
        }
        return t;
    }();
    return table;
}

template <unsigned Depth>
void copyPackedRow(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                   const std::uint8_t*) {
    std::memcpy(d.bitmap, src, (std::size_t(pixels) * Depth + 7) / 8);
}

template <unsigned Scale>
void expandGray2ToIndex4(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                         const std::uint8_t*) {
    const Nibbles& t = nibbleTable<Scale>();
    std::size_t bytes = (std::size_t(pixels) + 3) / 4;
    std::size_t outBytes = (std::size_t(pixels) + 1) / 2;
    for (std::size_t i = 0; i < bytes; ++i) {
        d.bitmap[2 * i] = t.v[src[i]][0];
        if (2 * i + 1 < outBytes)
            d.bitmap[2 * i + 1] = t.v[src[i]][1];
    }
}

// Adam7 placement of sub-byte samples: OR-ed into the zeroed bitmap row.
template <unsigned Depth, unsigned BitmapBits, unsigned Scale>
void placePackedSamples(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                        const std::uint8_t*) {
    constexpr unsigned perByte = 8 / Depth;
    constexpr unsigned mask = (1u << Depth) - 1;
    for (std::uint32_t k = 0; k < pixels; ++k) {
        unsigned s = (src[k / perByte] >> (8 - Depth - Depth * (k % perByte))) & mask;
        unsigned v = s * Scale;
        std::uint32_t c = d.startCol + k * d.colStep;
        if constexpr (BitmapBits == 1)
            d.bitmap[c >> 3] = std::uint8_t(d.bitmap[c >> 3] | (v << (7 - (c & 7))));
        else if constexpr (BitmapBits == 4)
            d.bitmap[c >> 1] = std::uint8_t(d.bitmap[c >> 1] | (v << ((c & 1) ? 0 : 4)));
        else
            d.bitmap[c] = std::uint8_t(v);
    }
}

template <bool Placed> inline std::uint32_t column(const RowTarget& d, std::uint32_t k) {
    if constexpr (Placed)
        return d.startCol + k * d.colStep;
    else
        return k;
}

template <bool Placed>
void splitGray16(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                 const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t c = column<Placed>(d, k);
        d.bitmap[c] = src[2 * k];
        d.lowBytes[c] = src[2 * k + 1];
    }
}

template <bool Placed, bool Gamma>
void swizzleRgb8ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                        const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint8_t* p = d.bitmap + 3 * std::size_t(column<Placed>(d, k));
        const std::uint8_t* s = src + 3 * std::size_t(k);
        if constexpr (Gamma) {
            p[0] = g[s[2]];
            p[1] = g[s[1]];
            p[2] = g[s[0]];
        } else {
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
        }
    }
}

template <bool Placed>
void splitRgb16ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                       const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::size_t c = 3 * std::size_t(column<Placed>(d, k));
        const std::uint8_t* s = src + 6 * std::size_t(k);
        d.bitmap[c] = g[s[4]];
        d.bitmap[c + 1] = g[s[2]];
        d.bitmap[c + 2] = g[s[0]];
        d.lowBytes[c] = g[s[5]];
        d.lowBytes[c + 1] = g[s[3]];
        d.lowBytes[c + 2] = g[s[1]];
    }
}

template <bool Placed>
void splitGrayAlpha8(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                     const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t c = column<Placed>(d, k);
        d.bitmap[c] = src[2 * k];
        d.alpha[c] = src[2 * k + 1];
    }
}

template <bool Placed>
void splitGrayAlpha16(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                      const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t c = column<Placed>(d, k);
        d.bitmap[c] = src[4 * k];
        d.lowBytes[c] = src[4 * k + 1];
        d.alpha[c] = src[4 * k + 2];
    }
}

template <bool Placed, bool Gamma>
void splitRgba8ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                       const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t col = column<Placed>(d, k);
        std::uint8_t* p = d.bitmap + 3 * std::size_t(col);
        const std::uint8_t* s = src + 4 * std::size_t(k);
        if constexpr (Gamma) {
            p[0] = g[s[2]];
            p[1] = g[s[1]];
            p[2] = g[s[0]];
        } else {
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
        }
        d.alpha[col] = s[3];
    }
}

template <bool Placed>
void splitRgba16ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                        const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t col = column<Placed>(d, k);
        std::size_t c = 3 * std::size_t(col);
        const std::uint8_t* s = src + 8 * std::size_t(k);
        d.bitmap[c] = g[s[4]];
        d.bitmap[c + 1] = g[s[2]];
        d.bitmap[c + 2] = g[s[0]];
        d.lowBytes[c] = g[s[5]];
        d.lowBytes[c + 1] = g[s[3]];
        d.lowBytes[c + 2] = g[s[1]];
        d.alpha[col] = s[6];
    }
}

struct DecoderRow {
    std::uint8_t colorType, bitDepth;
    RowDecoder plain, placed, plainIdentity, placedIdentity;
};

const DecoderRow kDecoders[] = {
    {0, 1, copyPackedRow<1>, placePackedSamples<1, 1, 1>, nullptr, nullptr},
    {0, 2, expandGray2ToIndex4<5>, placePackedSamples<2, 4, 5>, nullptr, nullptr},
    {0, 4, copyPackedRow<4>, placePackedSamples<4, 4, 1>, nullptr, nullptr},
    {0, 8, copyPackedRow<8>, placePackedSamples<8, 8, 1>, nullptr, nullptr},
    {0, 16, splitGray16<false>, splitGray16<true>, nullptr, nullptr},
    {3, 1, copyPackedRow<1>, placePackedSamples<1, 1, 1>, nullptr, nullptr},
    {3, 2, expandGray2ToIndex4<1>, placePackedSamples<2, 4, 1>, nullptr, nullptr},
    {3, 4, copyPackedRow<4>, placePackedSamples<4, 4, 1>, nullptr, nullptr},
    {3, 8, copyPackedRow<8>, placePackedSamples<8, 8, 1>, nullptr, nullptr},
    {2, 8, swizzleRgb8ToBgr24<false, true>, swizzleRgb8ToBgr24<true, true>,
     swizzleRgb8ToBgr24<false, false>, swizzleRgb8ToBgr24<true, false>},
    {2, 16, splitRgb16ToBgr24<false>, splitRgb16ToBgr24<true>, nullptr, nullptr},
    {4, 8, splitGrayAlpha8<false>, splitGrayAlpha8<true>, nullptr, nullptr},
    {4, 16, splitGrayAlpha16<false>, splitGrayAlpha16<true>, nullptr, nullptr},
    {6, 8, splitRgba8ToBgr24<false, true>, splitRgba8ToBgr24<true, true>,
     splitRgba8ToBgr24<false, false>, splitRgba8ToBgr24<true, false>},
    {6, 16, splitRgba16ToBgr24<false>, splitRgba16ToBgr24<true>, nullptr, nullptr},
};

} // namespace

namespace pngdetail {

RowDecoder chooseRowDecoder(std::uint8_t colorType, std::uint8_t bitDepth, bool interlaced,
                            bool identityGamma) {
    for (const auto& row : kDecoders)
        if (row.colorType == colorType && row.bitDepth == bitDepth) {
            RowDecoder fast = interlaced ? row.placedIdentity : row.plainIdentity;
            if (identityGamma && fast)
                return fast;
            return interlaced ? row.placed : row.plain;
        }
    return nullptr;
}

} // namespace pngdetail

// ---- the IDAT reader

namespace {

constexpr std::size_t kInputBufferSize = 65535;

class ImageDataReader {
public:
    ImageDataReader(TStream& stream, std::uint32_t firstLength)
        : fStream(stream), fInput(new std::uint8_t[kInputBufferSize]), fRemaining(firstLength) {
        static const char idat[4] = {'I', 'D', 'A', 'T'};
        fCrc = updateCrc(0xFFFFFFFFu, idat, 4);
    }

    // The next `count` decompressed bytes; fewer at the end of the data.
    std::size_t ReadImageBytes(std::size_t count, std::uint8_t* destination) {
        z_stream& z = fZ.z;
        z.next_out = destination;
        z.avail_out = static_cast<uInt>(count);
        while (z.avail_out > 0) {
            if (fRemaining == 0 && z.avail_in == 0)
                nextChunk();
            if (z.avail_in == 0) {
                std::size_t want = std::min<std::size_t>(kInputBufferSize, fRemaining);
                std::size_t n = want ? fStream.Read(fInput.get(), want) : 0;
                if (n == 0)
                    return count - z.avail_out;
                fCrc = updateCrc(fCrc, fInput.get(), n);
                fRemaining -= static_cast<std::uint32_t>(n);
                z.next_in = fInput.get();
                z.avail_in = static_cast<uInt>(n);
            }
            int r = inflate(&z, Z_NO_FLUSH);
            // A stream asking for a preset dictionary cannot be decoded: it
            // ends the reading like any other damage.
            if (r < 0 || r == Z_NEED_DICT)
                TPngImage::RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) +
                                                     zlibMessage(r));
            if (r == Z_STREAM_END)
                return count - z.avail_out;
        }
        return count;
    }

    // The CRC of the chunk in use when the image is complete. Its unread data
    // (for example the end of the zlib stream past the last row) is consumed
    // first, so the CRC is read where it stands.
    void FinishLastChunk() {
        while (fRemaining > 0) {
            std::size_t n =
                fStream.Read(fInput.get(), std::min<std::size_t>(kInputBufferSize, fRemaining));
            if (n == 0)
                break;
            fCrc = updateCrc(fCrc, fInput.get(), n);
            fRemaining -= static_cast<std::uint32_t>(n);
        }
        checkCrc();
    }

private:
    void checkCrc() {
        std::uint8_t b[4] = {0, 0, 0, 0};
        std::size_t n = readFully(fStream, b, 4);
        if (n != 4 || readBE32(b) != ~fCrc)
            TPngImage::RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    }

    void nextChunk() {
        checkCrc();
        std::uint8_t head[8] = {};
        readFully(fStream, head, 8);
        if (std::memcmp(head + 4, "IDAT", 4) != 0)
            TPngImage::RaiseError<EPNGMissingMultipleIDAT>(pnglang::EPNGMissingMultipleIDATText);
        std::uint32_t length = readBE32(head);
        if (length >= 0x80000000u)
            TPngImage::RaiseError<EPngUnexpectedEnd>(pnglang::EPNGUnexpectedEndText);
        fCrc = updateCrc(0xFFFFFFFFu, head + 4, 4);
        fRemaining = length;
    }

    TStream& fStream;
    Inflater fZ;
    std::unique_ptr<std::uint8_t[]> fInput;
    std::uint32_t fRemaining;
    std::uint32_t fCrc;
};

// Unfilters the row (filter byte first) in place; unknown filter bytes leave it as stored.
inline void unfilterRow(const UnfilterSet& set, std::uint8_t* row, const std::uint8_t* prev,
                        std::size_t n) {
    unsigned f = row[0];
    if (f >= 1 && f <= 4)
        set.f[f - 1](row + 1, prev + 1, n);
}

} // namespace

bool TChunkIDAT::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    TChunkIHDR* header = fOwner->Header();
    const TIHDRData& h = header->IHDRData;
    if (header->HasPalette &&
        (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_GRAYSCALEALPHA)) {
        unsigned entries = 1u << header->BitmapInfo.bmiHeader.biBitCount;
        std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * entries);
        auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = WORD(entries);
        for (unsigned i = 0; i < entries; ++i) {
            std::uint8_t g = fOwner->GammaTable[i * 255 / (entries - 1)];
            lp->palPalEntry[i] = {g, g, g, 0};
        }
        fOwner->SetPalette(CreatePalette(lp));
    }
    const std::uint32_t width = h.Width, height = h.Height;
    std::int32_t rowBytes = 0;
    std::uint32_t offset = 0;
    fOwner->RowLayout(width, rowBytes, offset);
    bool interlaced = fOwner->fInterlaceMethod == imAdam7;
    bool identity = true;
    for (int i = 0; i < 256; ++i)
        identity = identity && fOwner->GammaTable[i] == i;
    RowDecoder convert = chooseRowDecoder(h.ColorType, h.BitDepth, interlaced, identity);
    if (!convert || rowBytes <= 0)
        TPngImage::RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    UnfilterSet unfilters = chooseUnfilters(offset);

    ImageDataReader reader(stream, size);
    // Filter byte, row data, and padding for the four-byte pixel accesses.
    constexpr std::size_t kPadding = 4;
    std::vector<std::uint8_t> rowBuffer[2] = {
        std::vector<std::uint8_t>(std::size_t(rowBytes) + 1 + kPadding, 0),
        std::vector<std::uint8_t>(std::size_t(rowBytes) + 1 + kPadding, 0)};
    int rowUsed = 1;
    auto* bits = static_cast<std::uint8_t*>(header->ImageData);
    std::uint8_t* low = header->ExtraImageData.get();
    std::uint8_t* alpha = header->ImageAlpha.get();
    const std::size_t bpr = std::size_t(header->BytesPerRow);
    const std::uint8_t* gamma = fOwner->GammaTable.data();
    auto target = [&](std::uint32_t r, std::uint32_t startCol, std::uint32_t colStep) {
        std::size_t bitmapOffset = bpr * (height - 1 - r);
        return RowTarget{bits + bitmapOffset, low ? low + bitmapOffset : nullptr,
                         alpha ? alpha + std::size_t(width) * r : nullptr, startCol, colStep};
    };

    if (!interlaced) {
        for (std::uint32_t r = 0; r < height; ++r) {
            std::uint8_t* cur = rowBuffer[rowUsed].data();
            if (reader.ReadImageBytes(std::size_t(rowBytes) + 1, cur) == 0)
                break;
            unfilterRow(unfilters, cur, rowBuffer[1 - rowUsed].data(), std::size_t(rowBytes));
            convert(cur + 1, width, target(r, 0, 1), gamma);
            rowUsed = 1 - rowUsed;
        }
    } else {
        for (const Adam7Pass& pass : kAdam7) {
            std::uint32_t passWidth = adam7PassWidth(width, pass);
            std::int32_t passBytes = 0;
            std::uint32_t passOffset = 0;
            fOwner->RowLayout(passWidth, passBytes, passOffset);
            std::fill(rowBuffer[1 - rowUsed].begin(), rowBuffer[1 - rowUsed].end(), 0);
            if (passBytes == 0)
                continue;
            bool ended = false;
            for (std::uint32_t r = pass.startRow; r < height; r += pass.rowStep) {
                std::uint8_t* cur = rowBuffer[rowUsed].data();
                if (reader.ReadImageBytes(std::size_t(passBytes) + 1, cur) == 0) {
                    ended = true;
                    break;
                }
                unfilterRow(unfilters, cur, rowBuffer[1 - rowUsed].data(), std::size_t(passBytes));
                convert(cur + 1, passWidth, target(r, pass.startCol, pass.colStep), gamma);
                rowUsed = 1 - rowUsed;
            }
            (void)ended;
        }
    }
    reader.FinishLastChunk();
    return true;
}

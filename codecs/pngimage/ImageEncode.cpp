// Image data writing: planes back to file rows, filtered and deflated into
// IDAT chunks of MaxIdatSize bytes (the last one shorter), on one thread or,
// for a large plain image, in pieces on several.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PNG_ENCODE_X86 1
#endif

#include "base/rtl/SimdLevel.h"
#include "codecs/pngimage/PieceDeflate.h"
#include "codecs/pngimage/PngPrivate.h"
#include "codecs/pngimage/RowFilters.h"

using namespace pngdetail;

namespace {

// Copies whole bytes, the last one possibly part filled: 3 pixels at 4 bits give (12 + 7) / 8 = 2
// bytes. The values are palette or grey indices, so the inverse gamma table is not applied.
template <unsigned Bits>
void packIndexRow(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                  const std::uint8_t*) {
    // Bitmap and file share the packing (2-bit images are held and written at 4 bits).
    std::memcpy(dst, s.bitmap, (std::size_t(pixels) * Bits + 7) / 8);
}

// Each 8-bit sample becomes the high byte of a big-endian 16-bit one with a zero low byte: 0xAB is
// written as 0xAB00. RowSource carries no low-byte plane to fill it from.
void gray8To16(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst, const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        dst[2 * k] = s.bitmap[k];
        dst[2 * k + 1] = 0;
    }
}

// The bitmap holds blue first and the file wants red first, so bytes 2, 1, 0 of each pixel are
// read in that order. Each passes through the inverse gamma table on its way out.
void bgr24ToRgb8(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                 const std::uint8_t* inv) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        dst[3 * k] = inv[p[2]];
        dst[3 * k + 1] = inv[p[1]];
        dst[3 * k + 2] = inv[p[0]];
    }
}

void bgr24ToRgb16(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                  const std::uint8_t* inv) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        std::uint8_t* o = dst + 6 * std::size_t(k);
        o[0] = inv[p[2]];
        o[1] = 0;
        o[2] = inv[p[1]];
        o[3] = 0;
        o[4] = inv[p[0]];
        o[5] = 0;
    }
}

// Interleaves the two planes as grey, alpha pairs. The alpha plane must be present here, since it
// is read without a null check.
void grayAlphaTo8(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                  const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        dst[2 * k] = s.bitmap[k];
        dst[2 * k + 1] = s.alpha[k];
    }
}

void grayAlphaTo16(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                   const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint8_t* o = dst + 4 * std::size_t(k);
        o[0] = s.bitmap[k];
        o[1] = 0;
        o[2] = s.alpha[k];
        o[3] = 0;
    }
}

// Only the colour samples go through the inverse gamma table; alpha is copied as it stands.
void bgr24AlphaToRgba8(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                       const std::uint8_t* inv) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        std::uint8_t* o = dst + 4 * std::size_t(k);
        o[0] = inv[p[2]];
        o[1] = inv[p[1]];
        o[2] = inv[p[0]];
        o[3] = s.alpha[k];
    }
}

// Eight bytes per pixel: the four samples in RGBA order, each as a high byte followed by a zero
// low byte.
void bgr24AlphaToRgba16(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                        const std::uint8_t* inv) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        std::uint8_t* o = dst + 8 * std::size_t(k);
        o[0] = inv[p[2]];
        o[1] = 0;
        o[2] = inv[p[1]];
        o[3] = 0;
        o[4] = inv[p[0]];
        o[5] = 0;
        o[6] = s.alpha[k];
        o[7] = 0;
    }
}

// Through an identity table the colour rows only reorder bytes.
void bgr24ToRgb8Unchanged(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                          const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        dst[3 * k] = p[2];
        dst[3 * k + 1] = p[1];
        dst[3 * k + 2] = p[0];
    }
}

void bgr24AlphaToRgba8Unchanged(const RowSource& s, std::uint32_t pixels, std::uint8_t* dst,
                                const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = s.bitmap + 3 * std::size_t(k);
        std::uint8_t* o = dst + 4 * std::size_t(k);
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = s.alpha[k];
    }
}

#ifdef PNG_ENCODE_X86
// Five pixels per step; a step's 16-byte load and store take one byte of the
// next pixel, which the next step writes again.
__attribute__((target("ssse3"))) void bgr24ToRgb8Ssse3(const RowSource& s, std::uint32_t pixels,
                                                       std::uint8_t* dst, const std::uint8_t* inv) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint32_t k = 0;
    for (; k + 6 <= pixels; k += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.bitmap + 3 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * k), _mm_shuffle_epi8(v, swap));
    }
    bgr24ToRgb8Unchanged(RowSource{s.bitmap + 3 * k, nullptr}, pixels - k, dst + 3 * k, inv);
}

// Four pixels per step: twelve colour bytes spread to R, G, B, 0 and the four
// alpha bytes into the gaps.
__attribute__((target("ssse3"))) void bgr24AlphaToRgba8Ssse3(const RowSource& s,
                                                             std::uint32_t pixels,
                                                             std::uint8_t* dst,
                                                             const std::uint8_t* inv) {
    const __m128i spreadColour =
        _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i spreadAlpha =
        _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    std::uint32_t k = 0;
    // The colour load reads the four bytes after its pixels.
    for (; k + 6 <= pixels; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.bitmap + 3 * k));
        std::int32_t a;
        std::memcpy(&a, s.alpha + k, 4);
        const __m128i out = _mm_or_si128(_mm_shuffle_epi8(v, spreadColour),
                                         _mm_shuffle_epi8(_mm_cvtsi32_si128(a), spreadAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * k), out);
    }
    bgr24AlphaToRgba8Unchanged(RowSource{s.bitmap + 3 * k, s.alpha + k}, pixels - k, dst + 4 * k,
                               inv);
}
#endif

// The form of `encode` for an identity inverse gamma table, where it has one.
RowEncoder withoutGammaTable(RowEncoder encode) {
    const bool ssse3 = SimdLevelSupported(SimdLevel::Ssse3);
    if (encode == bgr24ToRgb8) {
#ifdef PNG_ENCODE_X86
        if (ssse3)
            return bgr24ToRgb8Ssse3;
#endif
        return bgr24ToRgb8Unchanged;
    }
    if (encode == bgr24AlphaToRgba8) {
#ifdef PNG_ENCODE_X86
        if (ssse3)
            return bgr24AlphaToRgba8Ssse3;
#endif
        return bgr24AlphaToRgba8Unchanged;
    }
    return encode;
}

bool isIdentity(const std::array<std::uint8_t, 256>& table) {
    for (unsigned i = 0; i < 256; ++i)
        if (table[i] != i)
            return false;
    return true;
}

} // namespace

namespace pngdetail {

// Null means the pair of colour type and depth has no encoder, and SaveToStream then writes no
// image data. The routine picked must produce the row length that RowLayout reports, because the
// writer's buffers are sized from that.
RowEncoder chooseRowEncoder(std::uint8_t colorType, std::uint8_t bitDepth) {
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE:
        switch (bitDepth) {
        case 1:
            return packIndexRow<1>;
        // Depth 2 shares the 4-bit routine because such images are held at 4 bits per pixel.
        case 2:
        case 4:
            return packIndexRow<4>;
        case 8:
            return packIndexRow<8>;
        case 16:
            return colorType == COLOR_GRAYSCALE ? gray8To16 : nullptr;
        }
        return nullptr;
    case COLOR_RGB:
        return bitDepth == 8 ? bgr24ToRgb8 : bitDepth == 16 ? bgr24ToRgb16 : nullptr;
    case COLOR_GRAYSCALEALPHA:
        return bitDepth == 8 ? grayAlphaTo8 : bitDepth == 16 ? grayAlphaTo16 : nullptr;
    case COLOR_RGBALPHA:
        return bitDepth == 8 ? bgr24AlphaToRgba8 : bitDepth == 16 ? bgr24AlphaToRgba16 : nullptr;
    }
    return nullptr;
}

} // namespace pngdetail

namespace {

[[noreturn]] void raiseDeflateError(int r) {
    // A failing deflater stops the write; the stream keeps what was written.
    TPngImage::RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) + zlibMessage(r));
}

// IDAT chunks of MaxIdatSize bytes (the last one shorter) from the zlib
// stream written into the free space of its buffer.
class IdatChunks {
public:
    IdatChunks(TStream& stream, std::int32_t maxIdatSize)
        : fStream(stream), fMax(std::uint32_t(maxIdatSize)), fOut(new std::uint8_t[fMax]) {}

    std::uint8_t* space() { return fOut.get() + fUsed; }
    std::uint32_t room() const { return fMax - fUsed; }
    // `n` bytes were written into space(); a full buffer becomes a chunk.
    void commit(std::uint32_t n) {
        fUsed += n;
        if (fUsed == fMax)
            flush();
    }
    void append(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            std::uint32_t take = std::uint32_t(std::min<std::size_t>(n, room()));
            std::memcpy(space(), bytes, take);
            bytes += take;
            n -= take;
            commit(take);
        }
    }
    void flush() {
        if (fUsed)
            writeIdatChunk(fOut.get(), fUsed);
        fUsed = 0;
    }

private:
    void writeIdatChunk(const std::uint8_t* bytes, std::uint32_t length) {
        std::uint8_t head[8];
        writeBE32(head, length);
        std::memcpy(head + 4, "IDAT", 4);
        fStream.WriteBuffer(head, 8);
        fStream.WriteBuffer(bytes, length);
        // The CRC covers the type and the data but not the length. The register runs on from one
        // call to the next and is complemented once at the end.
        std::uint32_t c = ~updateCrc(updateCrc(0xFFFFFFFFu, "IDAT", 4), bytes, length);
        std::uint8_t crc[4];
        writeBE32(crc, c);
        fStream.WriteBuffer(crc, 4);
    }

    TStream& fStream;
    std::uint32_t fMax;
    std::unique_ptr<std::uint8_t[]> fOut;
    std::uint32_t fUsed = 0;
};

// One deflater over every row in file order, on the calling thread.
class IdatWriter {
public:
    IdatWriter(TStream& stream, TFilters filters, int level, std::int32_t maxIdatSize,
               std::size_t rowBytes)
        : fChunks(stream, maxIdatSize), fFilter(filters, rowBytes), fZ(level) {}

    std::uint8_t* currentRow() { return fFilter.currentRow(); }
    void resetPrevious() { fFilter.resetPrevious(); }

    // Filters the current row of `n` bytes with `offset` bytes per pixel and writes it.
    void writeRow(std::size_t n, std::size_t offset) {
        writeCompressed(fFilter.filterRow(n, offset), n + 1);
    }

    void finish() {
        z_stream& z = fZ.z;
        z.next_in = nullptr;
        z.avail_in = 0;
        for (;;) {
            const std::uint32_t room = fChunks.room();
            z.next_out = fChunks.space();
            z.avail_out = room;
            int r = deflate(&z, Z_FINISH);
            if (r < 0 && r != Z_BUF_ERROR)
                raiseDeflateError(r);
            if (r == Z_BUF_ERROR && z.avail_out == room)
                raiseDeflateError(r); // no progress possible
            fChunks.commit(room - z.avail_out);
            if (r == Z_STREAM_END)
                break;
        }
        fChunks.flush();
    }

private:
    void writeCompressed(const std::uint8_t* bytes, std::size_t count) {
        z_stream& z = fZ.z;
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(count);
        while (z.avail_in > 0) {
            const std::uint32_t room = fChunks.room();
            z.next_out = fChunks.space();
            z.avail_out = room;
            int r = deflate(&z, Z_NO_FLUSH);
            if (r < 0 && r != Z_BUF_ERROR)
                raiseDeflateError(r);
            fChunks.commit(room - z.avail_out);
        }
    }

    IdatChunks fChunks;
    RowFilterer fFilter;
    Deflater fZ;
};

} // namespace

bool TChunkIDAT::SaveToStream(TStream& stream) {
    TChunkIHDR* header = fOwner->Header();
    const TIHDRData& h = header->IHDRData;
    const std::uint32_t width = h.Width, height = h.Height;
    std::int32_t rowBytes = 0;
    std::uint32_t offset = 0;
    fOwner->RowLayout(width, rowBytes, offset);
    bool interlaced = fOwner->InterlaceMethod() == imAdam7;
    RowEncoder encode = chooseRowEncoder(h.ColorType, h.BitDepth);
    PassRowMover gatherBitmap = choosePassRowGatherer(header->BitmapInfo.bmiHeader.biBitCount);
    PassRowMover gatherByte = choosePassRowGatherer(8);
    if (!encode || !gatherBitmap || rowBytes <= 0 || height == 0)
        return true; // nothing this encoder can write

    const auto* bits = static_cast<const std::uint8_t*>(header->ImageData);
    const std::uint8_t* alpha = header->ImageAlpha.get();
    const std::size_t bpr = std::size_t(header->BytesPerRow);
    const std::uint8_t* inv = fOwner->InverseGamma.data();
    if (isIdentity(fOwner->InverseGamma))
        encode = withoutGammaTable(encode);

    // A large plain image on several processors is deflated in pieces at once.
    if (!interlaced) {
        const PlainImageRows plain{encode,
                                   bits,
                                   bpr,
                                   alpha,
                                   width,
                                   height,
                                   inv,
                                   std::size_t(rowBytes),
                                   offset,
                                   fOwner->Filters(),
                                   fOwner->CompressionLevel()};
        const unsigned threads = WriterThreads();
        if (threads > 1 && worthDeflatingInPieces(plain)) {
            IdatChunks chunks(stream, fOwner->MaxIdatSize());
            int r = deflateRowsInPieces(
                plain, threads, [&](const std::uint8_t* p, std::size_t n) { chunks.append(p, n); });
            if (r != Z_OK)
                raiseDeflateError(r);
            chunks.flush();
            return true;
        }
    }

    IdatWriter writer(stream, fOwner->Filters(), fOwner->CompressionLevel(), fOwner->MaxIdatSize(),
                      std::size_t(rowBytes));
    // A pass row's pixels are gathered into these packed rows, then encoded.
    std::vector<std::uint8_t> passPlanes;
    if (interlaced)
        passPlanes.assign(bpr + (alpha ? width : 0), 0);
    walkRows(
        *fOwner, width, height, interlaced, [&](const RowPass&) { writer.resetPrevious(); },
        [&](std::uint32_t r, const RowPass& pass) {
            RowSource row{bits + bpr * (height - 1 - r),
                          alpha ? alpha + std::size_t(width) * r : nullptr};
            if (interlaced) {
                gatherBitmap(row.bitmap, passPlanes.data(), pass.width, pass.geometry);
                if (alpha)
                    gatherByte(row.alpha, passPlanes.data() + bpr, pass.width, pass.geometry);
                row = RowSource{passPlanes.data(), alpha ? passPlanes.data() + bpr : nullptr};
            }
            encode(row, pass.width, writer.currentRow(), inv);
            writer.writeRow(pass.rowBytes, offset);
            return true;
        });
    writer.finish();
    return true;
}

// Image data writing: planes back to file rows, the filter choice per row, and
// deflating into IDAT chunks of MaxIdatSize bytes (the last one shorter).
#include <algorithm>

#include "codecs/pngimage/PngPrivate.h"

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

// The encoder's buffers: [5] the current row, [0] the previous row (and the
// output of None), [1]..[4] the outputs of Sub, Up, Average and Paeth. Each
// holds the filter byte in front, so a row goes to the deflater in one call.
class IdatWriter {
public:
    // One buffer of maxIdatSize bytes collects the deflated output, and each time it fills it
    // becomes one IDAT chunk. Rows are written through currentRow and writeRow, and finish must
    // come last: the destructor writes nothing.
    IdatWriter(TStream& stream, TFilters filters, int level, std::int32_t maxIdatSize,
               std::size_t rowBytes)
        : fStream(stream), fFilters(filters), fZ(level), fMax(std::uint32_t(maxIdatSize)),
          fOut(new std::uint8_t[fMax]) {
        // Buffers 0 and 5 are needed whatever the filter set is; the others stay empty unless
        // their filter is chosen, and chooseFilter must not touch them then.
        for (int i = 0; i < 6; ++i)
            if (i == 0 || i == 5 || filters.Contains(TFilter(i)))
                fBuf[i].assign(rowBytes + 1, 0);
        // The filter type byte is set once and stays: all later writes to these buffers start one
        // byte further on.
        for (int i = 0; i < 6; ++i)
            if (!fBuf[i].empty())
                fBuf[i][0] = std::uint8_t(i == 5 ? 0 : i);
        fZ.z.next_out = fOut.get();
        fZ.z.avail_out = fMax;
    }

    std::uint8_t* currentRow() { return fBuf[5].data() + 1; }
    // Called at the start of each pass, whose first row has no row above it. With zeros above, Up
    // leaves the row unchanged and Paeth gives the same result as Sub.
    void resetPrevious(std::size_t rowBytes) { std::fill_n(fBuf[0].data() + 1, rowBytes, 0); }

    // Filters the current row of `n` bytes with `offset` bytes per pixel and writes it.
    void writeRow(std::size_t n, std::size_t offset) {
        int f = chooseFilter(n, offset);
        writeCompressed(fBuf[f].data(), n + 1);
    }

    // Drains what deflate still holds, including the end of the zlib stream. With 100-byte chunks
    // and 250 compressed bytes in all, the chunks carry 100, 100 and 50 bytes.
    void finish() {
        z_stream& z = fZ.z;
        z.next_in = nullptr;
        z.avail_in = 0;
        for (;;) {
            int r = deflate(&z, Z_FINISH);
            if (r == Z_STREAM_END)
                break;
            if (r < 0 && r != Z_BUF_ERROR)
                raiseDeflateError(r);
            // A whole free buffer and still no progress means that another round would loop
            // forever.
            if (z.avail_out == fMax && r == Z_BUF_ERROR)
                raiseDeflateError(r); // no progress possible
            flushOut();
        }
        // The remainder goes out as the last, shorter chunk; when nothing is left, no empty chunk
        // is added.
        if (z.avail_out < fMax)
            writeIdatChunk(fOut.get(), fMax - z.avail_out);
    }

private:
    [[noreturn]] static void raiseDeflateError(int r) {
        // A failing deflater stops the write; the stream keeps what was written.
        TPngImage::RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) +
                                             zlibMessage(r));
    }

    // Fills the buffer of every selected filter from the current row x and the previous row y,
    // then returns the index of the buffer to write. That index is also the filter type byte the
    // buffer starts with.
    int chooseFilter(std::size_t n, std::size_t offset) {
        const std::uint8_t* x = fBuf[5].data() + 1;
        std::uint8_t* y = fBuf[0].data() + 1;
        if (fFilters.Contains(pfSub)) {
            std::uint8_t* o = fBuf[1].data() + 1;
            // Differences wrap modulo 256, so 3 after a left byte of 5 is stored as 254 and the
            // decoder's addition wraps back. The first pixel has no left neighbour and counts it
            // as 0.
            for (std::size_t i = 0; i < n; ++i)
                o[i] = std::uint8_t(x[i] - (i >= offset ? x[i - offset] : 0));
        }
        if (fFilters.Contains(pfUp)) {
            std::uint8_t* o = fBuf[2].data() + 1;
            for (std::size_t i = 0; i < n; ++i)
                o[i] = std::uint8_t(x[i] - y[i]);
        }
        if (fFilters.Contains(pfAverage)) {
            std::uint8_t* o = fBuf[3].data() + 1;
            // The sum is formed in unsigned int, so it cannot wrap before halving: 200 and 100
            // give 150.
            for (std::size_t i = 0; i < n; ++i)
                o[i] =
                    std::uint8_t(x[i] - ((unsigned(i >= offset ? x[i - offset] : 0) + y[i]) >> 1));
        }
        if (fFilters.Contains(pfPaeth)) {
            std::uint8_t* o = fBuf[4].data() + 1;
            for (std::size_t i = 0; i < n; ++i) {
                // Left and upper-left are both 0 for the first pixel. With a = 10, b = 20 and c =
                // 12 the distances are 8, 2 and 6, so b is predicted and a byte of 25 is stored as
                // 5.
                int a = i >= offset ? x[i - offset] : 0, c = i >= offset ? y[i - offset] : 0;
                o[i] = std::uint8_t(x[i] - paeth(a, y[i], c));
            }
        }
        // Must follow the filters, which still need the old previous row in y. The copy serves
        // both as the unfiltered output for this row and as the previous row for the next.
        std::memcpy(y, x, n);
        std::uint8_t bits = fFilters.Bits();
        if (bits == 0 || bits == 1)
            return 0;
        // A single selected filter needs no scoring: bits = 4 is 1 << 2, so the Up buffer is
        // returned.
        if ((bits & (bits - 1)) == 0) {
            for (int f = 1; f <= 4; ++f)
                if (bits == (1u << f))
                    return f;
        }
        // The score counts bytes equal to one of the two before them, a cheap sign of how well the
        // row will deflate. Bytes 7, 7, 7, 3, 7 score 2. Ties keep the lower filter, and when
        // every score is 0, as in rows under three bytes, the result is buffer 0, which is always
        // filled.
        int best = 0, bestScore = 0;
        for (int f = 0; f <= 4; ++f) {
            if (!fFilters.Contains(TFilter(f)))
                continue;
            const std::uint8_t* b = fBuf[f].data() + 1;
            int score = 0;
            for (std::size_t k = 2; k + 1 <= n - 0 && k < n; ++k)
                if (b[k] == b[k - 1] || b[k] == b[k - 2])
                    ++score;
            if (score > bestScore) {
                bestScore = score;
                best = f;
            }
        }
        return best;
    }

    // Returns once deflate has taken in all the bytes, so the row buffer can be reused at once.
    // Their compressed form may stay inside the deflater until a later call.
    void writeCompressed(const std::uint8_t* bytes, std::size_t count) {
        z_stream& z = fZ.z;
        // zlib declares next_in without const, but deflate does not write to its input.
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(count);
        while (z.avail_in > 0) {
            int r = deflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only reports that this call made no progress; it does not damage the
            // stream.
            if (r < 0 && r != Z_BUF_ERROR)
                raiseDeflateError(r);
            // Flushing only a full buffer keeps these chunks at exactly fMax bytes, and leaves
            // output room for the next call.
            if (z.avail_out == 0)
                flushOut();
        }
    }

    void flushOut() {
        z_stream& z = fZ.z;
        std::uint32_t used = fMax - z.avail_out;
        if (used)
            writeIdatChunk(fOut.get(), used);
        z.next_out = fOut.get();
        z.avail_out = fMax;
    }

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
    TFilters fFilters;
    Deflater fZ;
    // Must stay declared before fOut, whose allocation size is read from it during construction.
    std::uint32_t fMax;
    std::unique_ptr<std::uint8_t[]> fOut;
    std::vector<std::uint8_t> fBuf[6];
};

} // namespace

// Each row travels from the planes, through a gathering step if interlaced, into the writer's
// current row, and from there is filtered and deflated.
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

    IdatWriter writer(stream, fOwner->Filters(), fOwner->CompressionLevel(), fOwner->MaxIdatSize(),
                      std::size_t(rowBytes));
    const auto* bits = static_cast<const std::uint8_t*>(header->ImageData);
    const std::uint8_t* alpha = header->ImageAlpha.get();
    const std::size_t bpr = std::size_t(header->BytesPerRow);
    const std::uint8_t* inv = fOwner->InverseGamma.data();
    // A pass row's pixels are gathered into these packed rows, then encoded.
    std::vector<std::uint8_t> passPlanes;
    // Room for one full-width bitmap row, which any pass row fits into, with the alpha row
    // starting at bpr.
    if (interlaced)
        passPlanes.assign(bpr + (alpha ? width : 0), 0);
    walkRows(
        *fOwner, width, height, interlaced,
        [&](const RowPass&) { writer.resetPrevious(std::size_t(rowBytes)); },
        [&](std::uint32_t r, const RowPass& pass) {
            // The bitmap is stored bottom-up and the alpha plane top-down: in an image 10 rows
            // high, file row 0 is bitmap row 9 but alpha row 0.
            RowSource row{bits + bpr * (height - 1 - r),
                          alpha ? alpha + std::size_t(width) * r : nullptr};
            if (interlaced) {
                gatherBitmap(row.bitmap, passPlanes.data(), pass.width, pass.geometry);
                if (alpha)
                    gatherByte(row.alpha, passPlanes.data() + bpr, pass.width, pass.geometry);
                // Repointed only after both gathers, which read the image row through it.
                row = RowSource{passPlanes.data(), alpha ? passPlanes.data() + bpr : nullptr};
            }
            encode(row, pass.width, writer.currentRow(), inv);
            writer.writeRow(pass.rowBytes, offset);
            return true;
        });
    // Once for the whole image: all passes share a single zlib stream.
    writer.finish();
    return true;
}

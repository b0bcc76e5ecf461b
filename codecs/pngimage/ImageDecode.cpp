// Decoding the image data: rows read from the image-data reader, unfiltered
// with two row buffers and converted into the planes, in plain or Adam7 order,
// or into one row that a row sink takes.
#include <algorithm>

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkIDAT, TChunk)

namespace {

// The planes of one image row, and of one packed pass row when interlaced.
struct Planes {
    std::uint8_t* bitmap;
    std::uint8_t* lowBytes;
    std::uint8_t* alpha;
};

} // namespace

bool TChunkIDAT::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    TChunkIHDR* header = fOwner->Header();
    const TIHDRData& h = header->IHDRData;
    const unsigned bitmapBits = header->BitmapInfo.bmiHeader.biBitCount;
    // Without PLTE no index of a palette image has a colour.
    if (h.ColorType == COLOR_PALETTE && !fOwner->fChunkList->Find<TChunkPLTE>())
        TPngImage::RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
    // Brings a gAMA read after IHDR into effect for grey images.
    if (header->HasPalette &&
        (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_GRAYSCALEALPHA))
        fOwner->SetPalette(makeGreyPalette(1u << bitmapBits, fOwner->GammaTable.data()));
    const std::uint32_t width = h.Width, height = h.Height;
    std::int32_t rowBytes = 0;
    std::uint32_t offset = 0;
    fOwner->RowLayout(width, rowBytes, offset);
    bool interlaced = fOwner->fInterlaceMethod == imAdam7;
    bool identity = true;
    for (int i = 0; i < 256; ++i)
        identity = identity && fOwner->GammaTable[i] == i;
    RowDecoder convert = chooseRowDecoder(h.ColorType, h.BitDepth, identity);
    PassRowMover placeBitmap = choosePassRowPlacer(bitmapBits);
    PassRowMover placeByte = choosePassRowPlacer(8);
    if (!convert || !placeBitmap || rowBytes <= 0)
        TPngImage::RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    UnfilterSet unfilters = chooseUnfilters(offset);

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
    // A sink is offered the rows of a plain image; those it takes pass
    // through one row of planes, and the image's own stay untouched.
    PngRowSink* sink = !interlaced && fOwner->fRowSink && fOwner->fRowSink->TakeRows(*fOwner)
                           ? fOwner->fRowSink
                           : nullptr;
    // Rows handed to the sink; a decode started again with zlib passes them.
    std::uint32_t rowsSunk = 0;
    // One row of planes: an interlaced pass row is converted into it and then
    // placed, a sunk row converted into it and handed on.
    std::vector<std::uint8_t> oneRowPlanes;
    Planes oneRow{nullptr, nullptr, nullptr};
    if (interlaced || sink) {
        oneRowPlanes.assign(bpr * (low ? 2 : 1) + (alpha ? width : 0), 0);
        oneRow = Planes{oneRowPlanes.data(), low ? oneRowPlanes.data() + bpr : nullptr,
                        alpha ? oneRowPlanes.data() + bpr * (low ? 2 : 1) : nullptr};
    }
    auto imageRow = [&](std::uint32_t r) {
        std::size_t bitmapOffset = bpr * (height - 1 - r);
        return Planes{bits + bitmapOffset, low ? low + bitmapOffset : nullptr,
                      alpha ? alpha + std::size_t(width) * r : nullptr};
    };

    auto decode = [&](ImageDataReader& reader) {
        walkRows(
            *fOwner, width, height, interlaced,
            [&](const RowPass&) {
                auto& previous = rowBuffer[1 - rowUsed];
                std::fill(previous.begin(), previous.end(), 0);
            },
            [&](std::uint32_t r, const RowPass& pass) {
                std::uint8_t* cur = rowBuffer[rowUsed].data();
                std::size_t got = reader.ReadImageBytes(pass.rowBytes + 1, cur);
                if (got == 0)
                    return false;
                if (got < pass.rowBytes + 1) {
                    // Data that ends inside a row ends like data that ends before
                    // it: the row stays unwritten and the next read meets the end
                    // (raising where the IDAT sequence has no more data).
                    reader.ReadImageBytes(pass.rowBytes + 1, cur);
                    return false;
                }
                unfilterRow(unfilters, cur, rowBuffer[1 - rowUsed].data(), pass.rowBytes);
                Planes out = sink ? oneRow : imageRow(r);
                if (!interlaced) {
                    convert(cur + 1, width, RowTarget{out.bitmap, out.lowBytes, out.alpha}, gamma);
                    if (sink && r == rowsSunk) {
                        sink->Row(r, out.bitmap, out.lowBytes, out.alpha);
                        ++rowsSunk;
                    }
                } else {
                    convert(cur + 1, pass.width,
                            RowTarget{oneRow.bitmap, oneRow.lowBytes, oneRow.alpha}, gamma);
                    placeBitmap(oneRow.bitmap, out.bitmap, pass.width, pass.geometry);
                    if (low)
                        placeBitmap(oneRow.lowBytes, out.lowBytes, pass.width, pass.geometry);
                    if (alpha)
                        placeByte(oneRow.alpha, out.alpha, pass.width, pass.geometry);
                }
                rowUsed = 1 - rowUsed;
                return true;
            });
        reader.FinishLastChunk();
    };
    const std::int64_t start = stream.Position();
    bool isalDone = false;
    if (ImageDataReader::FirstEngine() == ImageDataReader::Engine::isal) {
        try {
            ImageDataReader reader(stream, size, ImageDataReader::Engine::isal);
            decode(reader);
            isalDone = true;
        } catch (const ImageDataReader::IsalGaveUp&) {
        } catch (const Exception&) {
            // A damaged chunk sequence too is reported as zlib's reading meets it.
        }
    }
    if (!isalDone) {
        // From the first IDAT again, on clean planes and row buffers, with zlib.
        stream.SetPosition(start);
        if (!sink) {
            std::memset(bits, 0, bpr * height);
            if (low)
                std::memset(low, 0, bpr * height);
            if (alpha)
                std::memset(alpha, 0, std::size_t(width) * height);
        }
        for (auto& buffer : rowBuffer)
            std::fill(buffer.begin(), buffer.end(), 0);
        rowUsed = 1;
        ImageDataReader reader(stream, size, ImageDataReader::Engine::zlib);
        decode(reader);
    }
    return true;
}

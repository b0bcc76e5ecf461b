// Metadata chunks: tEXt and zTXt (with capped inflation), tIME and pHYs, and
// drawing at the physical size pHYs gives.
#include <cmath>

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

// Loads and saves the text, time and density chunks, and scales drawing by the density. A load
// lets the base class read the bytes first, then parses them into fields if the length is
// acceptable; the base result is returned either way. A save rebuilds fData from the fields and
// passes it to SaveData. The compressed text chunk reuses the plain one's keyword parsing and adds
// zlib in both directions, counting inflated bytes in the owning image so that its chunks share
// one budget.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunktEXt, TChunk)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkzTXt, TChunktEXt)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunktIME, TChunk)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkpHYs, TChunk)

namespace {

// One complete zlib stream, at most `limit` bytes of output. The buffer grows
// geometrically: growing by a fixed step would make a large text quadratic.
bool InflateText(const std::uint8_t* input, std::size_t inputSize, std::size_t limit,
                 std::string& output) {
    output.clear();
    Inflater inflater;
    z_stream& z = inflater.z;
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(inputSize);
    // The buffer may reach limit + 1 bytes so that an oversized text shows itself. With limit 1000
    // it grows 256, 512, 1001: exactly 1000 bytes pass, while a 1001st makes the call fail.
    std::string buffer(std::min<std::size_t>(256, limit + 1), '\0');
    std::size_t produced = 0;
    for (;;) {
        if (produced == buffer.size()) {
            if (buffer.size() > limit)
                return false; // over the cap: treated as undecodable
            buffer.resize(std::min(buffer.size() * 2, limit + 1));
        }
        // Set again on each round, since the resize above may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
        z.avail_out = static_cast<uInt>(buffer.size() - produced);
        int r = inflate(&z, Z_NO_FLUSH);
        produced = buffer.size() - z.avail_out;
        if (r == Z_STREAM_END)
            break;
        // Input that stops before the stream's end finally yields Z_BUF_ERROR, so truncated data
        // fails here just as corrupt data does.
        if (r != Z_OK)
            return false;
    }
    if (produced > limit)
        return false;
    buffer.resize(produced);
    output = std::move(buffer);
    return true;
}

// Calls deflate with Z_FINISH until the stream ends, collecting pieces of up to 256 bytes. After a
// failure output may hold part of a stream, so the result must be tested before it is used.
bool DeflateText(const std::string& input, int level, std::vector<std::uint8_t>& output) {
    output.clear();
    Deflater deflater(level);
    z_stream& z = deflater.z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    std::uint8_t piece[256];
    for (;;) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        int r = deflate(&z, Z_FINISH);
        if (r < 0 && r != Z_BUF_ERROR)
            return false;
        output.insert(output.end(), piece, piece + (sizeof piece - z.avail_out));
        if (r == Z_STREAM_END)
            return true;
        // No progress was possible and nothing was written; another round would repeat this
        // endlessly.
        if (r == Z_BUF_ERROR && z.avail_out == sizeof piece)
            return false;
    }
}

} // namespace

// ---- tEXt

void TChunktEXt::Assign(TChunk* source) {
    // fData is not copied here, because saving builds it again from these two fields.
    auto* src = assignSourceAs<TChunktEXt>(source);
    fKeyword = src->fKeyword;
    fText = src->fText;
}

bool TChunktEXt::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (fDataSize >= 3) {
        const char* p = reinterpret_cast<const char*>(fData.data());
        const void* zero = std::memchr(p, 0, fDataSize);
        // With no zero byte the whole data becomes the keyword and the text is empty. For "Title",
        // a zero and "Hi", 8 bytes in all, keyLength is 5 and the text takes 8 - 5 - 1 = 2 bytes
        // from position 6.
        std::size_t keyLength = zero ? static_cast<const char*>(zero) - p : fDataSize;
        fKeyword.assign(p, keyLength);
        fText = keyLength < fDataSize ? std::string(p + keyLength + 1, fDataSize - keyLength - 1)
                                      : std::string();
    }
    return result;
}

bool TChunktEXt::SaveToStream(TStream& stream) {
    ResizeData(std::uint32_t(fKeyword.size() + fText.size() + 1));
    std::memcpy(fData.data(), fKeyword.data(), fKeyword.size());
    fData[fKeyword.size()] = 0;
    std::memcpy(fData.data() + fKeyword.size() + 1, fText.data(), fText.size());
    return SaveData(stream);
}

// ---- zTXt

bool TChunkzTXt::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunktEXt::LoadFromStream(stream, chunkName, size);
    if (fDataSize >= 4) {
        std::size_t keyLength = fKeyword.size();
        // The inherited load has just stored the still compressed bytes as text. They are dropped
        // first, so a wrong method byte or a failed inflation leaves an empty text and not binary
        // data.
        fText.clear();
        // The byte after the separator is the compression method. Only 0, deflate, is handled, and
        // at least one byte of stream must follow it.
        if (keyLength + 1 < fDataSize && fData[keyLength + 1] == 0 && keyLength + 2 < fDataSize) {
            // Caps: one chunk's text, and what all text chunks of the image may add up to.
            std::size_t used = fOwner->fTextBytesRead;
            // The comparison keeps the unsigned subtraction from wrapping. Once the budget is
            // spent, left is 0 and only a stream that inflates to nothing still succeeds.
            std::size_t left = used < kMaxTextImageBytes ? kMaxTextImageBytes - used : 0;
            std::string text;
            if (InflateText(fData.data() + keyLength + 2, fDataSize - keyLength - 2,
                            std::min(kMaxTextChunkBytes, left), text)) {
                fOwner->fTextBytesRead += text.size();
                fText = std::move(text);
            }
        }
    }
    return result;
}

bool TChunkzTXt::SaveToStream(TStream& stream) {
    // An empty text is written as a single space, which also stays in fText after the save.
    if (fText.empty())
        fText = " ";
    std::vector<std::uint8_t> compressed;
    // Compression comes before ResizeData, so a failure leaves the old fData in place.
    if (!DeflateText(fText, fOwner->CompressionLevel(), compressed))
        return false;
    ResizeData(std::uint32_t(fKeyword.size() + 2 + compressed.size()));
    std::memcpy(fData.data(), fKeyword.data(), fKeyword.size());
    fData[fKeyword.size()] = 0;
    fData[fKeyword.size() + 1] = 0;
    std::memcpy(fData.data() + fKeyword.size() + 2, compressed.data(), compressed.size());
    return SaveData(stream);
}

// ---- tIME

void TChunktIME::Assign(TChunk* source) {
    auto* src = assignSourceAs<TChunktIME>(source);
    fYear = src->fYear;
    fMonth = src->fMonth;
    fDay = src->fDay;
    fHour = src->fHour;
    fMinute = src->fMinute;
    fSecond = src->fSecond;
}

bool TChunktIME::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    // Any other length leaves the fields alone. The year is big-endian: bytes 7 and 232 give 7 *
    // 256 + 232 = 2024.
    if (fDataSize == 7) {
        fYear = std::uint16_t((fData[0] << 8) | fData[1]);
        fMonth = fData[2];
        fDay = fData[3];
        fHour = fData[4];
        fMinute = fData[5];
        fSecond = fData[6];
    }
    return result;
}

bool TChunktIME::SaveToStream(TStream& stream) {
    ResizeData(7);
    fData[0] = std::uint8_t(fYear >> 8);
    fData[1] = std::uint8_t(fYear);
    fData[2] = fMonth;
    fData[3] = fDay;
    fData[4] = fHour;
    fData[5] = fMinute;
    fData[6] = fSecond;
    return SaveData(stream);
}

// ---- pHYs

void TChunkpHYs::Assign(TChunk* source) {
    auto* src = assignSourceAs<TChunkpHYs>(source);
    fPPUnitX = src->fPPUnitX;
    fPPUnitY = src->fPPUnitY;
    fUnit = src->fUnit;
}

bool TChunkpHYs::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (fDataSize == 9) {
        fPPUnitX = readBE32(fData.data());
        fPPUnitY = readBE32(fData.data() + 4);
        fUnit = static_cast<TUnitType>(fData[8]);
    }
    return result;
}

bool TChunkpHYs::SaveToStream(TStream& stream) {
    ResizeData(9);
    writeBE32(fData.data(), fPPUnitX);
    writeBE32(fData.data() + 4, fPPUnitY);
    fData[8] = fUnit;
    return SaveData(stream);
}

// ---- image operations

void TPngImage::AddtEXt(const std::string& keyword, const std::string& text) {
    auto* chunk = static_cast<TChunktEXt*>(fChunkList->Add(TChunktEXt::ClassInfo()));
    chunk->SetKeyword(keyword);
    chunk->SetText(text);
}

void TPngImage::AddzTXt(const std::string& keyword, const std::string& text) {
    auto* chunk = static_cast<TChunkzTXt*>(fChunkList->Add(TChunkzTXt::ClassInfo()));
    chunk->SetKeyword(keyword);
    chunk->SetText(text);
}

bool TPngImage::HasPixelInformation() const {
    return fChunkList->Find<TChunkpHYs>() != nullptr;
}

// Not a plain getter: the first call on an image without this chunk adds one. Its densities are 0
// until set, which DrawUsingPixelInformation takes as no scaling. Use HasPixelInformation to ask
// without changing the image.
TChunkpHYs* TPngImage::PixelInformation() {
    auto* chunk = fChunkList->Find<TChunkpHYs>();
    if (!chunk) {
        chunk = static_cast<TChunkpHYs*>(fChunkList->Add(TChunkpHYs::ClassInfo()));
        chunk->SetUnitType(utMeter);
    }
    return chunk;
}

void TPngImage::DrawUsingPixelInformation(TCanvas* canvas, const TPoint& point) {
    // Dots per inch divided by 0.0254 gives device pixels per metre, about 3779.5 at 96 dpi. An
    // image 200 pixels wide with 7559 pixels per metre has twice that density, so it is drawn 100
    // device pixels wide.
    double dx = GetDeviceCaps(canvas->Handle(), LOGPIXELSX);
    double dy = GetDeviceCaps(canvas->Handle(), LOGPIXELSY);
    int width = Width(), height = Height();
    if (auto* phys = fChunkList->Find<TChunkpHYs>()) {
        // A density of 0 gives no scale: that direction keeps the pixel size.
        if (phys->PPUnitX() != 0)
            width = int(std::trunc(Width() / (phys->PPUnitX() / (dx / 0.0254))));
        if (phys->PPUnitY() != 0)
            height = int(std::trunc(Height() / (phys->PPUnitY() / (dy / 0.0254))));
    }
    Draw(canvas, TRect{point.X, point.Y, point.X + width, point.Y + height});
}

// TIcon: the icon directory, the choice of the entry to draw, and decoding
// that entry into a premultiplied 32-bit bitmap (BMP entries with their AND
// mask or alpha, PNG entries through the registry's "png" class).
#include "graphics/Icon.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapFile.h"
#include "graphics/BitmapPrivate.h"
#include "graphics/FileFormats.h"

namespace {
constexpr const char* invalidIcon = "アイコン イメージは有効ではありません";
constexpr const char* iconSizeFixed = "アイコンのサイズは変更できません";
constexpr const char* iconClipboard = "クリップボードはアイコンをサポートしていません";
constexpr const char* unknownExtension = "拡張子 .%s の画像形式は処理できません";
constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void failIcon() {
    throw EInvalidGraphic(invalidIcon);
}

// Assembling the value byte by byte works at any alignment and on any host byte order. The icon
// directory is little-endian, while PNG fields need be32.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// One row of DIB pixels to BGRA with alpha 255 (32-bit rows keep their alpha byte).
using RowToBgra = void (*)(const std::uint8_t* src, std::uint8_t* dst, int width,
                           const RGBQUAD* table);

// Bits must divide 8, and the leftmost pixel sits in the highest bits. With 4 bits, x = 0 gives
// shift 4 and x = 1 gives shift 0, so byte 0x2F yields indices 2 and 15. The table must cover
// every index the mask allows.
template <unsigned Bits>
void indexedRowToBgra(const std::uint8_t* src, std::uint8_t* dst, int width, const RGBQUAD* table) {
    constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
    for (int x = 0; x < width; ++x, dst += 4) {
        const unsigned shift = 8 - Bits - Bits * (static_cast<unsigned>(x) % perByte);
        const RGBQUAD c = table[(src[static_cast<unsigned>(x) / perByte] >> shift) & mask];
        dst[0] = c.rgbBlue;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbRed;
        dst[3] = 255;
    }
}

// Channels are rescaled to 0..255 with rounding: a 5-bit 16 becomes (4080 + 15) / 31 = 132, and 31
// becomes 255. In the 565 layout green has 6 bits and red starts at bit 11; in 555 red starts at
// bit 10 and the top bit is ignored.
template <bool Is565>
void row16ToBgra(const std::uint8_t* src, std::uint8_t* dst, int width, const RGBQUAD*) {
    for (int x = 0; x < width; ++x, src += 2, dst += 4) {
        const unsigned v = le16(src);
        const unsigned r = Is565 ? (v >> 11) & 31 : (v >> 10) & 31;
        const unsigned g = Is565 ? (v >> 5) & 63 : (v >> 5) & 31;
        const unsigned b = v & 31;
        dst[0] = static_cast<std::uint8_t>((b * 255 + 15) / 31);
        dst[1] = static_cast<std::uint8_t>(Is565 ? (g * 255 + 31) / 63 : (g * 255 + 15) / 31);
        dst[2] = static_cast<std::uint8_t>((r * 255 + 15) / 31);
        dst[3] = 255;
    }
}

void row24ToBgra(const std::uint8_t* src, std::uint8_t* dst, int width, const RGBQUAD*) {
    for (int x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
    }
}

void row32ToBgra(const std::uint8_t* src, std::uint8_t* dst, int width, const RGBQUAD*) {
    std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);
}

// The choice follows the layout the decoder produced, not the one in the entry's header.
// Compression matters only at 16 bits, where it tells 565 from 555.
RowToBgra chooseRowToBgra(const DibTarget& t) {
    switch (t.bitCount) {
    case 1:
        return indexedRowToBgra<1>;
    case 4:
        return indexedRowToBgra<4>;
    case 8:
        return indexedRowToBgra<8>;
    case 16:
        return t.compression == BI_BITFIELDS ? row16ToBgra<true> : row16ToBgra<false>;
    case 24:
        return row24ToBgra;
    default:
        return row32ToBgra;
    }
}

} // namespace

// Offset and size locate the image within fData, and LoadFromStream has checked that the range
// fits. The info comes from the image's own header, not from its directory row.
struct TIcon::Entry {
    TIconEntryInfo info;
    std::size_t offset = 0;
    std::size_t size = 0;
};

RTL_IMPLEMENT_CLASS(TIcon, TGraphic)

TIcon::TIcon() {
    FTransparent = true;
}
TIcon::~TIcon() = default;

void TIcon::clear() {
    FData.clear();
    FEntries.clear();
    FCurrent = -1;
    FImage.reset();
}

bool TIcon::Empty() const {
    return FEntries.empty();
}
int TIcon::Width() const {
    return FCurrent < 0 ? 0 : FEntries[static_cast<std::size_t>(FCurrent)]->info.Width;
}
int TIcon::Height() const {
    return FCurrent < 0 ? 0 : FEntries[static_cast<std::size_t>(FCurrent)]->info.Height;
}

const TIconEntryInfo& TIcon::EntryInfo(int index) const {
    if (index < 0 || index >= EntryCount())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
    return FEntries[static_cast<std::size_t>(index)]->info;
}

void TIcon::SetWidth(int value) {
    if (!Empty())
        throw EInvalidGraphicOperation(iconSizeFixed);
    FRequestedWidth = value;
}

void TIcon::SetHeight(int value) {
    if (!Empty())
        throw EInvalidGraphicOperation(iconSizeFixed);
    FRequestedHeight = value;
}

void TIcon::SetSize(int width, int height) {
    FRequestedWidth = width;
    FRequestedHeight = height;
    const int before = FCurrent;
    chooseEntry();
    if (FCurrent != before) {
        FImage.reset();
        NotifyChange(this);
    }
}

// The largest entry (or the one nearest the requested size), then the best
// colour depth among those of that size; the first of equals.
void TIcon::chooseEntry() {
    FCurrent = -1;
    const bool wantSize = FRequestedWidth > 0 && FRequestedHeight > 0;
    std::int64_t bestKey = 0;
    int bestDepth = -1;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const TIconEntryInfo& e = FEntries[i]->info;
        const std::int64_t key =
            wantSize ? -(std::abs(static_cast<std::int64_t>(e.Width) - FRequestedWidth) +
                         std::abs(static_cast<std::int64_t>(e.Height) - FRequestedHeight))
                     : static_cast<std::int64_t>(e.Width) * e.Height;
        if (FCurrent < 0 || key > bestKey || (key == bestKey && e.BitCount > bestDepth)) {
            FCurrent = static_cast<int>(i);
            bestKey = key;
            bestDepth = e.BitCount;
        }
    }
}

void TIcon::LoadFromStream(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    if (left < 6)
        failIcon();
    CheckPixelAllocation(static_cast<std::uint64_t>(left));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(left));
    stream.ReadBuffer(data.data(), data.size());
    const std::size_t size = data.size();
    const std::uint16_t count = le16(data.data() + 4);
    if (le16(data.data()) != 0 || le16(data.data() + 2) != 1 || count == 0)
        failIcon();
    if (size < 6 + std::size_t{16} * count)
        failIcon();

    std::vector<std::unique_ptr<Entry>> entries;
    std::size_t end = 6 + std::size_t{16} * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = data.data() + 6 + 16 * i;
        auto entry = std::make_unique<Entry>();
        entry->size = le32(d + 8);
        entry->offset = le32(d + 12);
        const auto entryEnd = CheckedAdd(entry->offset, entry->size);
        if (entry->size < 8 || !entryEnd || *entryEnd > size)
            failIcon();
        end = std::max(end, static_cast<std::size_t>(*entryEnd));
        const std::uint8_t* image = data.data() + entry->offset;
        if (std::memcmp(image, pngSignature, 8) == 0) {
            // IHDR must come first: length 13, "IHDR", width, height, depth, colour type.
            if (entry->size < 33 || be32(image + 8) != 13 ||
                std::memcmp(image + 12, "IHDR", 4) != 0)
                failIcon();
            const std::uint32_t w = be32(image + 16), h = be32(image + 20);
            if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
                failIcon();
            entry->info = TIconEntryInfo{static_cast<int>(w), static_cast<int>(h), 32, true};
        } else {
            try {
                const DibHeader h = parseDibHeader(image, entry->size, 0, 2);
                entry->info =
                    TIconEntryInfo{h.width, h.height, static_cast<int>(h.bitCount), false};
            } catch (const EInvalidGraphic&) {
                failIcon();
            }
        }
        entries.push_back(std::move(entry));
    }
    clear();
    data.resize(end);
    FData = std::move(data);
    FEntries = std::move(entries);
    chooseEntry();
    // Leave the stream after the icon: the bytes past its last image are not ours.
    stream.Seek(static_cast<std::int64_t>(end) - left, soCurrent);
    NotifyChange(this);
}

void TIcon::SaveToStream(TStream& stream) {
    if (!FData.empty())
        stream.WriteBuffer(FData.data(), FData.size());
}

void TIcon::Assign(TPersistent* source) {
    if (source == nullptr) {
        clear();
        NotifyChange(this);
        return;
    }
    if (auto* icon = dynamic_cast<TIcon*>(source)) {
        if (icon == this)
            return;
        TReadOnlyMemoryStream stream(icon->FData.data(), icon->FData.size());
        if (icon->FData.empty()) {
            clear();
            NotifyChange(this);
        } else {
            FRequestedWidth = icon->FRequestedWidth;
            FRequestedHeight = icon->FRequestedHeight;
            LoadFromStream(stream);
        }
        return;
    }
    TGraphic::Assign(source);
}

TBitmap* TIcon::EntryBitmap() {
    if (FImage || FCurrent < 0)
        return FImage.get();
    const Entry& entry = *FEntries[static_cast<std::size_t>(FCurrent)];
    const std::uint8_t* image = FData.data() + entry.offset;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);

    if (entry.info.IsPng) {
        const TGraphicClass cls = GetFileFormats().FindExt("png");
        if (cls == nullptr)
            throw EInvalidGraphic(Format(unknownExtension, {"png"}));
        std::unique_ptr<TGraphic> png(CreateGraphic(cls));
        TReadOnlyMemoryStream stream(image, entry.size);
        png->LoadFromStream(stream);
        const int w = png->Width(), h = png->Height();
        if (w <= 0 || h <= 0)
            failIcon();
        // Drawn once over black and once over white: the difference is the
        // coverage, whatever kind of transparency the graphic uses.
        TBitmap white;
        white.SetPixelFormat(pf32bit);
        white.SetSize(w, h);
        white.Canvas()->Brush()->SetColor(clWhite);
        white.Canvas()->FillRect(Rect(0, 0, w, h));
        png->Draw(white.Canvas(), Rect(0, 0, w, h));
        bitmap->SetSize(w, h);
        bitmap->Canvas()->Brush()->SetColor(clBlack);
        bitmap->Canvas()->FillRect(Rect(0, 0, w, h));
        png->Draw(bitmap->Canvas(), Rect(0, 0, w, h));
        for (int y = 0; y < h; ++y) {
            auto* b = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
            const auto* wr = static_cast<const std::uint8_t*>(white.ScanLine(y));
            for (int x = 0; x < w; ++x, b += 4, wr += 4) {
                const int spread = std::max({wr[0] - b[0], wr[1] - b[1], wr[2] - b[2], 0});
                b[3] = static_cast<std::uint8_t>(255 - std::min(spread, 255));
                for (int c = 0; c < 3; ++c)
                    b[c] = std::min(b[c], b[3]);
            }
        }
        bitmap->SetAlphaFormat(afDefined);
        FImage = std::move(bitmap);
        return FImage.get();
    }

    const DibHeader header = parseDibHeader(image, entry.size, 0, 2);
    std::vector<std::uint8_t> pixels;
    DibTarget target;
    std::size_t used = 0;
    try {
        used = decodeDibPixels(header, image, entry.size, [&](const DibTarget& t) {
            const auto bytes = AlignedImageBytes(static_cast<std::uint64_t>(t.width),
                                                 static_cast<std::uint64_t>(t.height), t.bitCount);
            if (!bytes)
                failIcon();
            CheckPixelAllocation(*bytes);
            pixels.assign(static_cast<std::size_t>(*bytes), 0);
            target = t;
            return pixels.data();
        });
    } catch (const EInvalidGraphic&) {
        failIcon();
    }
    const int w = header.width, h = header.height;
    const std::size_t stride =
        static_cast<std::size_t>(*AlignedRowBytes(static_cast<std::uint64_t>(w), target.bitCount));
    const std::size_t maskStride =
        static_cast<std::size_t>(*AlignedRowBytes(static_cast<std::uint64_t>(w), 1));
    const std::uint8_t* mask = nullptr;
    if (entry.size - used >= maskStride * static_cast<std::size_t>(h))
        mask = image + used;
    const RowToBgra toBgra = chooseRowToBgra(target);
    bitmap->SetSize(w, h);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Decoded rows are bottom-up; picture row y is stored row h - 1 - y.
        auto* dst = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        toBgra(pixels.data() + static_cast<std::size_t>(h - 1 - y) * stride, dst, w,
               target.colors.data());
        if (target.bitCount == 32)
            for (int x = 0; x < w && !anyAlpha; ++x)
                anyAlpha = dst[4 * x + 3] != 0;
    }
    // A 32-bit entry with any alpha uses it; otherwise the AND mask decides.
    if (!anyAlpha && mask == nullptr && target.bitCount != 32)
        failIcon();
    for (int y = 0; y < h; ++y) {
        auto* dst = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        const std::uint8_t* m =
            mask ? mask + static_cast<std::size_t>(h - 1 - y) * maskStride : nullptr;
        if (!anyAlpha)
            for (int x = 0; x < w; ++x)
                dst[4 * x + 3] = (m && (m[x >> 3] & (0x80 >> (x & 7)))) ? 0 : 255;
        bitmapdetail::premultiplyBgraRow(dst, w);
    }
    bitmap->SetAlphaFormat(afDefined);
    FImage = std::move(bitmap);
    return FImage.get();
}

// Decoding waits for the first draw, so damaged pixel data raises its error here and not while
// loading. An empty icon draws nothing.
void TIcon::Draw(TCanvas* canvas, const TRect& rect) {
    if (TBitmap* image = EntryBitmap())
        image->Draw(canvas, rect);
}

void TIcon::LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) {
    throw EInvalidGraphic(iconClipboard);
}

void TIcon::SaveToClipboardFormat(std::uint16_t&, HANDLE&, HPALETTE&) {
    throw EInvalidGraphic(iconClipboard);
}

// TMetafile: validates WMF and EMF headers, keeps the file's bytes, derives
// the size from them and plays the records when drawn.
#include "graphics/Metafile.h"

#include "graphics/Canvas.h"
#include "graphics/MetafilePlayer.h"

#include "base/gdi/gdi.h"
#include "base/rtl/Exceptions.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr const char* invalidMetafile = "メタファイルは有効ではありません";
constexpr const char* unknownClipboardFormat = "サポートされていないクリップボード形式です";
constexpr std::uint32_t placeableKey = 0x9AC6CDD7;
constexpr std::uint32_t emfSignature = 0x464D4520; // " EMF"
// These are byte counts: the prefix of a placeable WMF, the standard WMF header of nine 16-bit
// words, and the smallest EMF header accepted. LoadFromStream asks for the largest of them first,
// so one read is enough to tell the formats apart.
constexpr std::size_t placeableSize = 22;
constexpr std::size_t wmfHeaderSize = 18;
constexpr std::size_t emfHeaderMinimum = 88;

[[noreturn]] void failMetafile() {
    throw EInvalidGraphic(invalidMetafile);
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The caller must have checked that the bytes exist.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int16_t les16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(le16(p));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t les32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(le32(p));
}

// Reads up to `count` bytes, fewer at the end of the stream.
std::vector<std::uint8_t> readUpTo(TStream& stream, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = stream.Read(bytes.data() + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}
// The whole record block of `total` bytes, of which `head` was read already;
// a size beyond the stream's end is an error, checked before allocating.
std::vector<std::uint8_t> completeData(TStream& stream, std::vector<std::uint8_t> head,
                                       std::uint64_t total) {
    if (total <= head.size()) {
        stream.Seek(static_cast<std::int64_t>(total) - static_cast<std::int64_t>(head.size()),
                    soCurrent);
        head.resize(static_cast<std::size_t>(total));
        return head;
    }
    const std::uint64_t missing = total - head.size();
    const std::int64_t left = stream.Size() - stream.Position();
    if (left < 0 || missing > static_cast<std::uint64_t>(left))
        failMetafile();
    std::vector<std::uint8_t> rest = readUpTo(stream, static_cast<std::size_t>(missing));
    if (rest.size() != missing)
        failMetafile();
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}
// The bytes of a WMF: what its size field says, or, where that field passes
// the end of the stream or is smaller than `minimum`, the whole words the
// stream holds (the platform reads the records up to their end record and
// does not hold the file to that field).
std::uint64_t wmfTotal(TStream& stream, std::size_t headRead, std::uint64_t field,
                       std::uint64_t minimum) {
    const std::int64_t left = stream.Size() - stream.Position();
    const std::uint64_t present =
        headRead + static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0));
    if (field >= minimum && field <= present)
        return field;
    return present & ~std::uint64_t{1};
}
} // namespace

RTL_IMPLEMENT_CLASS(TMetafile, TGraphic)

TMetafile::TMetafile() {
    // A picture paints only what its records draw.
    FTransparent = true;
}
TMetafile::~TMetafile() = default;

void TMetafile::Clear() {
    FData.clear();
    FMMWidth = FMMHeight = FInch = 0;
    FBoundsLeft = FBoundsTop = FBoundsWidth = FBoundsHeight = 0;
    FEnhanced = true;
    NotifyChange(this);
}

void TMetafile::Assign(TPersistent* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    if (auto* metafile = dynamic_cast<TMetafile*>(source)) {
        FData = metafile->FData;
        FEnhanced = metafile->FEnhanced;
        FMMWidth = metafile->FMMWidth;
        FMMHeight = metafile->FMMHeight;
        FInch = metafile->FInch;
        FBoundsLeft = metafile->FBoundsLeft;
        FBoundsTop = metafile->FBoundsTop;
        FBoundsWidth = metafile->FBoundsWidth;
        FBoundsHeight = metafile->FBoundsHeight;
        NotifyChange(this);
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::Draw(TCanvas* canvas, const TRect& rect) {
    if (FData.empty() || !canvas)
        return;
    // Only what the records paint changes: the rest of the rectangle stays as it was.
    HDC dc = canvas->Handle();
    if (FEnhanced) {
        metafiledetail::PlayEnhancedMetafile(dc, FData.data(), FData.size(), rect);
        return;
    }
    std::size_t skip = le32(FData.data()) == placeableKey ? placeableSize : 0;
    RECT bounds{FBoundsLeft, FBoundsTop, FBoundsLeft + FBoundsWidth, FBoundsTop + FBoundsHeight};
    metafiledetail::PlayWindowsMetafile(dc, FData.data() + skip, FData.size() - skip, bounds, rect,
                                        POINT{Width(), Height()});
}

int TMetafile::Width() const {
    if (!FEnhanced && FInch > 0)
        return MulDiv(FBoundsWidth, ScreenPixelsPerInch(), FInch);
    return MulDiv(FMMWidth, ScreenPixelsPerInch(), 2540);
}

int TMetafile::Height() const {
    if (!FEnhanced && FInch > 0)
        return MulDiv(FBoundsHeight, ScreenPixelsPerInch(), FInch);
    return MulDiv(FMMHeight, ScreenPixelsPerInch(), 2540);
}

void TMetafile::SetWidth(int value) {
    SetMMWidth(MulDiv(value, 2540, ScreenPixelsPerInch()));
}
void TMetafile::SetHeight(int value) {
    SetMMHeight(MulDiv(value, 2540, ScreenPixelsPerInch()));
}

void TMetafile::SetMMWidth(int value) {
    if (value == FMMWidth)
        return;
    FMMWidth = value;
    if (FInch > 0)
        FBoundsWidth = MulDiv(value, FInch, 2540);
    NotifyChange(this);
}

void TMetafile::SetMMHeight(int value) {
    if (value == FMMHeight)
        return;
    FMMHeight = value;
    if (FInch > 0)
        FBoundsHeight = MulDiv(value, FInch, 2540);
    NotifyChange(this);
}

void TMetafile::SetInch(int value) {
    if (value == FInch || value < 0)
        return;
    FInch = value;
    if (value > 0) {
        FBoundsWidth = MulDiv(FMMWidth, value, 2540);
        FBoundsHeight = MulDiv(FMMHeight, value, 2540);
    }
    NotifyChange(this);
}

void TMetafile::SetEnhanced(bool value) {
    if (value == FEnhanced)
        return;
    FEnhanced = value;
    NotifyChange(this);
}

void TMetafile::LoadFromStream(TStream& stream) {
    std::vector<std::uint8_t> head = readUpTo(stream, emfHeaderMinimum);
    if (head.size() < wmfHeaderSize)
        failMetafile();
    std::vector<std::uint8_t> data;
    bool enhanced = false;
    int mmWidth = 0, mmHeight = 0, inch = 0, boundsWidth = 0, boundsHeight = 0;
    int boundsLeft = 0, boundsTop = 0;
    if (le32(head.data()) == 1 && head.size() >= emfHeaderMinimum &&
        le32(head.data() + 40) == emfSignature) {
        const std::uint32_t total = le32(head.data() + 48);
        const std::uint32_t headerSize = le32(head.data() + 4);
        if (headerSize < emfHeaderMinimum || total < headerSize || total % 4 != 0)
            failMetafile();
        // Frame in 0.01 mm, inclusive.
        const std::int64_t w =
            static_cast<std::int64_t>(les32(head.data() + 32)) - les32(head.data() + 24);
        const std::int64_t h =
            static_cast<std::int64_t>(les32(head.data() + 36)) - les32(head.data() + 28);
        if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
            failMetafile();
        data = completeData(stream, std::move(head), total);
        enhanced = true;
        mmWidth = static_cast<int>(w);
        mmHeight = static_cast<int>(h);
    } else if (le32(head.data()) == placeableKey && head.size() >= placeableSize + wmfHeaderSize) {
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= le16(head.data() + i);
        if (checksum != le16(head.data() + 20))
            failMetafile();
        inch = le16(head.data() + 14);
        boundsLeft = les16(head.data() + 6);
        boundsTop = les16(head.data() + 8);
        boundsWidth = les16(head.data() + 10) - les16(head.data() + 6);
        boundsHeight = les16(head.data() + 12) - les16(head.data() + 8);
        const std::uint8_t* mh = head.data() + placeableSize;
        const std::uint16_t type = le16(mh), words = le16(mh + 2);
        if ((type != 1 && type != 2) || words != 9 || inch == 0 || boundsWidth < 0 ||
            boundsHeight < 0)
            failMetafile();
        const std::uint64_t total =
            wmfTotal(stream, head.size(), placeableSize + std::uint64_t{le32(mh + 6)} * 2,
                     placeableSize + wmfHeaderSize);
        data = completeData(stream, std::move(head), total);
        mmWidth = MulDiv(boundsWidth, 2540, inch);
        mmHeight = MulDiv(boundsHeight, 2540, inch);
    } else if ((le16(head.data()) == 1 || le16(head.data()) == 2) && le16(head.data() + 2) == 9 &&
               (le16(head.data() + 4) == 0x0100 || le16(head.data() + 4) == 0x0300)) {
        // A plain WMF: its size comes from the window its records set before
        // they draw, or else from what they draw.
        const std::uint64_t total =
            wmfTotal(stream, head.size(), std::uint64_t{le32(head.data() + 6)} * 2, wmfHeaderSize);
        data = completeData(stream, std::move(head), total);
        RECT window{0, 0, 256, 256};
        metafiledetail::FindBoundsOfWmf(data.data(), data.size(), window);
        boundsLeft = std::min(window.Left, window.Right);
        boundsTop = std::min(window.Top, window.Bottom);
        boundsWidth = std::abs(window.Right - window.Left);
        boundsHeight = std::abs(window.Bottom - window.Top);
        const int longer = std::max(boundsWidth, boundsHeight);
        inch = longer > 1024 ? MulDiv(96, longer, 1024) : 96;
        mmWidth = MulDiv(boundsWidth, 2540, inch);
        mmHeight = MulDiv(boundsHeight, 2540, inch);
    } else {
        failMetafile();
    }
    FData = std::move(data);
    FEnhanced = enhanced;
    FMMWidth = mmWidth;
    FMMHeight = mmHeight;
    FInch = inch;
    FBoundsLeft = boundsLeft;
    FBoundsTop = boundsTop;
    FBoundsWidth = boundsWidth;
    FBoundsHeight = boundsHeight;
    NotifyChange(this);
}

void TMetafile::SaveToStream(TStream& stream) {
    if (!FData.empty())
        stream.WriteBuffer(FData.data(), FData.size());
}

void TMetafile::LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) {
    // Metafile handles are not modelled by the device layer yet.
    throw EInvalidGraphic(unknownClipboardFormat);
}

void TMetafile::SaveToClipboardFormat(std::uint16_t&, HANDLE&, HPALETTE&) {
    throw EInvalidGraphic(unknownClipboardFormat);
}

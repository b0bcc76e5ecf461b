// A frame: image descriptor, geometry and pixel store, and the walk that
// fills its rows (plain or interlaced) from the LZW decoder.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifInterlace.h"
#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/Picture.h"

using namespace gifconsts;
using namespace gifdetail;

// Holds one picture of a GIF with its descriptor, colour table, extensions and a plane of one
// index byte per pixel. Loading reads the extensions, then the descriptor and optional local
// table, then decodes the pixels; saving writes the same order. Pixel memory is claimed from and
// returned to the owning image, so allocation and release have to stay paired. Changes to the
// bounds discard pixels when the size changes and can enlarge the image's screen. A frame may also
// carry extensions and no picture, and loading, saving and copying handle that case separately.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFFrame, TGIFItem)

// ---------------------------------------------------------------- frame

TGIFFrame::TGIFFrame(TGIFImage* image)
    : TGIFItem(image), FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(this)) {
    if (FImage) {
        FImage->Images()->Append(this);
    }
}

// The extensions are cleared while the list still exists, because their destructors call back into
// this frame to leave the list and to reset FGCE. ReleasePixels then returns the pixel claim to
// the image.
TGIFFrame::~TGIFFrame() {
    if (FImage) {
        // A running animation holds this frame; it restarts on the next draw.
        FImage->StopDraw();
        FImage->Images()->Remove(this);
    }
    FExtensions->Clear();
    FGCE = nullptr;
    ReleasePixels();
    Dormant();
}

void TGIFFrame::Assign(TPersistent* source) {
    if (source == this) {
        return;
    }
    if (!source) {
        Clear();
        return;
    }
    if (auto* src = dynamic_cast<TGIFFrame*>(source)) {
        Clear();
        // Extensions are copied for frames without pixels too, so that a
        // comment after the last picture survives a copy of the image.
        FExtensions->Assign(src->Extensions());
        if (src->Empty()) {
            return;
        }
        FImageDescriptor = src->FImageDescriptor;
        AllocatePixels();
        std::memcpy(FData.get(), src->Data(), static_cast<std::size_t>(FDataSize));
        TGIFColorMap* active = src->ActiveColorMap();
        FColorMap->ImportColorMap(active->Data(), active->Count());
        FColorMap->SetOptimized(active->Optimized());
        if (src->HasBitmap()) {
            FBitmap = std::make_unique<TBitmap>();
            FBitmap->Assign(src->FBitmap.get());
        }
        if (FImage) {
            // Grow the screen to the copy as any bounds setter would.
            FImage->GrowScreen(Left() + Width(), Top() + Height());
        }
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        ImportBitmap(bitmap);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        ImportGraphic(graphic);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(source)) {
        Assign(picture->Graphic());
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFFrame::AssignTo(TPersistent* dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(Bitmap());
        return;
    }
    TGIFItem::AssignTo(dest);
}

// Extensions and the sorted flag of a table both call for the 89a format; a frame with neither
// fits 87a.
TGIFVersion TGIFFrame::Version() const {
    return (FColorMap->Optimized() || FExtensions->Count() > 0) ? gv89a : gv87a;
}

void TGIFFrame::SaveToStream(TStream& stream) {
    SaveToStream(stream, FImage ? FImage->BitsPerPixel() : 8);
}

void TGIFFrame::SaveToStream(TStream& stream, int imageBitsPerPixel) {
    if (Empty()) {
        // A graphic control block governs the picture that follows it; this
        // frame has none, and written it would govern the next frame's.
        for (int i = 0; i < FExtensions->Count(); ++i) {
            TGIFExtension* e = FExtensions->ExtensionAt(i);
            if (!dynamic_cast<TGIFGraphicControlExtension*>(e)) {
                e->SaveToStream(stream);
            }
        }
        return;
    }
    FExtensions->SaveToStream(stream);
    PrepareDescriptor();
    const TImageDescriptor& d = FImageDescriptor;
    const std::uint8_t bytes[10] = {d.Separator,
                                    static_cast<std::uint8_t>(d.Left),
                                    static_cast<std::uint8_t>(d.Left >> 8),
                                    static_cast<std::uint8_t>(d.Top),
                                    static_cast<std::uint8_t>(d.Top >> 8),
                                    static_cast<std::uint8_t>(d.Width),
                                    static_cast<std::uint8_t>(d.Width >> 8),
                                    static_cast<std::uint8_t>(d.Height),
                                    static_cast<std::uint8_t>(d.Height >> 8),
                                    d.PackedFields};
    stream.WriteBuffer(bytes, sizeof(bytes));
    FColorMap->SaveToStream(stream);
    EncodeImageData(stream, imageBitsPerPixel);
}

// Keeps the interlace bit and the reserved bit 4; the table bits follow
// the local table.
void TGIFFrame::PrepareDescriptor() {
    // For 0xC7, the mask 0x50 leaves 0x40: the interlace bit stays and the old table flag and size
    // are dropped. LoadFromStream takes the low three bits as a table of 2 << n entries, so stale
    // ones would misplace the pixel data.
    std::uint8_t packed = FImageDescriptor.PackedFields & 0x50;
    if (FColorMap->Count() > 0) {
        packed |= 0x80;
        if (FColorMap->Optimized()) {
            packed |= 0x20;
        }
        packed |= static_cast<std::uint8_t>(ColorResolution() & 7);
    }
    FImageDescriptor.PackedFields = packed;
}

void TGIFFrame::EncodeImageData(TStream& stream, int imageBitsPerPixel) {
    int bits;
    int maxColor;
    if (FColorMap->Count() > 0) {
        bits = FColorMap->BitsPerPixel();
        maxColor = FColorMap->Count();
    } else {
        bits = imageBitsPerPixel;
        maxColor = 1 << bits;
    }
    TGIFWarning warning;
    if (FImage) {
        warning = [image = FImage](TObject* sender, TGIFSeverity severity, const std::string& msg) {
            image->Warning(sender, severity, msg);
        };
    }
    if (FImage && FImage->Compression() == gcSmallest) {
        gifdetail::CompressSmallest(stream, bits, Width(), Height(), Interlaced(), FData.get(),
                                    maxColor, warning);
        return;
    }
    TLZWEncoder encoder;
    encoder.SetWarning(std::move(warning));
    encoder.Compress(stream, bits, Width(), Height(), Interlaced(), FData.get(), maxColor);
}

void TGIFFrame::Clear() {
    FExtensions->Clear();
    FColorMap->Clear();
    ReleasePixels();
    ApplyBounds(0, 0, 0, 0);
    FGCE = nullptr;
    FHasImageDescriptor = false;
    Dormant();
}

// Drops what was built for drawing and leaves the pixel plane and the tables alone.
void TGIFFrame::Dormant() {
    ReleaseBitmap();
    ReleaseMask();
    ReleasePalette();
}

// Replaces the plane with an uninitialized one, so callers have to fill it. A zero area leaves
// FData null without an error. The claim on the image's budget comes before the allocation, and
// both failure paths below give it back, because ReleasePixels returns a claim only for a plane
// that exists.
void TGIFFrame::AllocatePixels() {
    ReleasePixels();
    // Computed in 64 bits, since 65535 x 65535 exceeds the range of an int.
    const std::uint64_t size = std::uint64_t(Width()) * std::uint64_t(Height());
    if (size == 0) {
        return;
    }
    if (FImage) {
        FImage->ClaimPixels(size);
    } else {
        CheckPixelAllocation(size);
    }
    // Within a raised limit a frame can still be beyond what one frame holds.
    if (size > static_cast<std::uint64_t>(INT_MAX)) {
        if (FImage) {
            FImage->ReturnPixels(size);
        }
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    }
    std::uint8_t* p = new (std::nothrow) std::uint8_t[size];
    if (!p) {
        if (FImage) {
            FImage->ReturnPixels(size);
        }
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    }
    FData.reset(p);
    FDataSize = static_cast<int>(size);
}

// Blank means the transparent index if the frame has one, otherwise index 0.
void TGIFFrame::ResetPixels() {
    if (FData) {
        const std::uint8_t value = Transparent() ? FGCE->TransparentColorIndex() : 0;
        std::memset(FData.get(), value, static_cast<std::size_t>(FDataSize));
    }
}

void TGIFFrame::ReleasePixels() {
    if (FData && FImage) {
        FImage->ReturnPixels(static_cast<std::uint64_t>(FDataSize));
    }
    FData.reset();
    FDataSize = 0;
}

// Creates a blank plane on first access. A frame without area still has none afterwards, and that
// is raised as an error rather than handing out a null row.
void TGIFFrame::EnsurePixels() {
    if (!FData) {
        AllocatePixels();
        ResetPixels();
    }
    if (FDataSize == 0) {
        RaiseGIFError(sEmptyImage);
    }
}

void TGIFFrame::CheckExtent(int value) {
    if (value < 0 || value > 65535) {
        RaiseGIFError(sBadWidth);
    }
}

void TGIFFrame::ApplyBounds(int left, int top, int width, int height) {
    CheckExtent(left + width);
    CheckExtent(top + height);
    CheckExtent(left);
    CheckExtent(top);
    const bool sizeChanged = width != FImageDescriptor.Width || height != FImageDescriptor.Height;
    FImageDescriptor.Left = static_cast<std::uint16_t>(left);
    FImageDescriptor.Top = static_cast<std::uint16_t>(top);
    FImageDescriptor.Width = static_cast<std::uint16_t>(width);
    FImageDescriptor.Height = static_cast<std::uint16_t>(height);
    if (sizeChanged) {
        ReleaseBitmap();
        ReleaseMask();
        AllocatePixels();
        ResetPixels();
    }
    if (!FImage) {
        return;
    }
    const bool grewFromSome = (FImage->Width() < left + width && FImage->Width() > 0) ||
                              (FImage->Height() < top + height && FImage->Height() > 0);
    FImage->GrowScreen(left + width, top + height);
    if (grewFromSome) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::FrameBeyondScreen));
    }
}

std::uint8_t TGIFFrame::PixelAt(int x, int y) {
    if (x < 0 || x >= Width()) {
        RaiseGIFError(sBadPixelCoordinates);
    }
    return RowAt(y)[x];
}

// Row y starts at y * width, so row 3 of a frame 100 wide is at offset 300. The pointer is good
// until the plane is reallocated or released; the caller has to keep x below the width.
std::uint8_t* TGIFFrame::RowAt(int y) {
    if (y < 0 || y >= Height()) {
        RaiseGIFError(sBadPixelCoordinates);
    }
    EnsurePixels();
    return FData.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width());
}

TRect TGIFFrame::BoundsRect() const {
    return Rect(Left(), Top(), Left() + Width(), Top() + Height());
}

void TGIFFrame::SetBoundsRect(const TRect& r) {
    ApplyBounds(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1);
}

void TGIFFrame::SetInterlaced(bool value) {
    if (value) {
        FImageDescriptor.PackedFields |= 0x40;
    } else {
        FImageDescriptor.PackedFields &= static_cast<std::uint8_t>(~0x40);
    }
}

// A local table with entries wins over the global one. If neither has entries the empty local
// table is returned, so the result is not null and callers check Count instead.
TGIFColorMap* TGIFFrame::ActiveColorMap() const {
    if (FColorMap->Count() > 0) {
        return FColorMap.get();
    }
    if (FImage && FImage->GlobalColorMap()->Count() > 0) {
        return FImage->GlobalColorMap();
    }
    return FColorMap.get();
}

bool TGIFFrame::Empty() const {
    return !FData || FDataSize == 0 || Height() == 0 || Width() == 0;
}

bool TGIFFrame::Transparent() const {
    return FGCE != nullptr && FGCE->Transparent();
}

void TGIFFrame::GCECreated(TGIFGraphicControlExtension* gce) {
    if (FGCE && FGCE != gce) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::SecondGraphicControl));
        return;
    }
    FGCE = gce;
}

void TGIFFrame::GCEDestroyed(TGIFGraphicControlExtension* gce) {
    if (FGCE == gce) {
        FGCE = nullptr;
    }
}

void TGIFFrame::LoadFromStream(TStream& stream) {
    Clear();
    FExtensions->LoadFromStream(stream);
    std::uint8_t next = 0;
    if (!readByte(stream, next)) {
        return;
    }
    stepBack(stream);
    if (next == 0x3B || next == 0) {
        return;
    }
    TImageDescriptor desc;
    ReadExact(stream, &desc, sizeof(desc));
    if (desc.Separator != 0x2C) {
        RaiseGIFError(sInvalidData);
    }
    FHasImageDescriptor = true;
    bool repaired = false;
    if (int(desc.Left) + int(desc.Width) > 65535) {
        desc.Width = static_cast<std::uint16_t>((int(desc.Left) + int(desc.Width)) % 65536);
        repaired = true;
    }
    if (int(desc.Top) + int(desc.Height) > 65535) {
        desc.Height = static_cast<std::uint16_t>((int(desc.Top) + int(desc.Height)) % 65536);
        repaired = true;
    }
    if (repaired) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::FrameWrapsAround));
    }
    if (desc.Height == 0 || desc.Width == 0) {
        desc.Width = static_cast<std::uint16_t>(FImage ? FImage->Width() : 0);
        desc.Height = static_cast<std::uint16_t>(FImage ? FImage->Height() : 0);
        ReportWarning(gsWarning, lenientMessage(LenientRule::ZeroSizedFrame));
    }
    FImageDescriptor = desc;
    if (desc.PackedFields & 0x80) {
        const int count = 2 << (desc.PackedFields & 7);
        if (count < 2 || count > 256) {
            RaiseGIFError(sBadImageDescriptor);
        }
        FColorMap->LoadFromStream(stream, count);
    }
    DecodeImageData(stream);
    if (!Empty()) {
        ApplyBounds(Left(), Top(), Width(), Height());
        if (RenderOnLoad) {
            Bitmap();
        }
    }
}

void TGIFFrame::DecodeImageData(TStream& stream) {
    std::uint8_t minCodeSize = 0;
    if (!readByte(stream, minCodeSize)) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::NoImageData));
        return;
    }
    if (minCodeSize > 12) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::CodeSizeTooLarge));
        return;
    }
    AllocatePixels();
    if (!FData) {
        // Nothing to fill; the data is skipped.
        TGIFReader skip(stream, SubBlockBufferSize);
        skip.SkipData();
        return;
    }
    LzwDecoder decoder(stream, minCodeSize, *this);
    const std::int64_t streamSize = stream.Size();
    auto progress = [&] {
        if (!FImage) {
            return;
        }
        const std::int64_t pos = stream.Position();
        const auto percent = streamSize > 0 ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(
                                                  pos * 100 / streamSize, 0, 100))
                                            : std::uint8_t(0);
        FImage->Progress(this, psRunning, percent, false, TRect{}, sProgressLoading);
    };
    const std::size_t width = static_cast<std::size_t>(Width());
    const int height = Height();
    std::uint8_t* pixels = FData.get();
    if (!Interlaced()) {
        const std::size_t total = static_cast<std::size_t>(FDataSize);
        std::size_t pos = 0;
        constexpr std::size_t ProgressStep = 10001;
        // The plane is cleared only where the data leaves it short, not
        // before a decode that writes it whole.
        const std::uint8_t blank = Transparent() ? FGCE->TransparentColorIndex() : 0;
        decoder.setPlane(pixels, total);
        while (pos < total) {
            const std::size_t want = std::min(ProgressStep, total - pos);
            std::size_t got = 0;
            try {
                got = decoder.fill(pixels + pos, want);
            } catch (...) {
                pos += decoder.written();
                std::memset(pixels + pos, blank, total - pos);
                throw;
            }
            pos += got;
            if (got < want) {
                break;
            }
            if (pos < total) {
                progress();
            }
        }
        std::memset(pixels + pos, blank, total - pos);
    } else {
        ResetPixels();
        // Up to 16 M pixels, the rows are decoded in the order they are
        // stored into a scratch plane, so that strings are copied from where
        // they were written before, and each row then goes to its place
        // (bench_gif times the interlaced decode). Beyond that, or without
        // the memory, each row is decoded in place.
        constexpr std::size_t ScratchLimit = std::size_t(1) << 24;
        const std::size_t total = static_cast<std::size_t>(FDataSize);
        std::unique_ptr<std::uint8_t[]> stored(
            total <= ScratchLimit ? new (std::nothrow) std::uint8_t[total] : nullptr);
        if (stored) {
            decoder.setPlane(stored.get(), total);
        }
        int row = 0;
        int pass = 0;
        int counter = 10000;
        for (int i = 0; i < height; ++i) {
            std::uint8_t* const target = pixels + static_cast<std::size_t>(row) * width;
            if (stored) {
                std::uint8_t* const source = stored.get() + static_cast<std::size_t>(i) * width;
                std::size_t got = 0;
                try {
                    got = decoder.fill(source, width);
                } catch (...) {
                    std::memcpy(target, source, decoder.written());
                    throw;
                }
                std::memcpy(target, source, got);
                if (got < width) {
                    break;
                }
            } else if (decoder.fill(target, width) < width) {
                break;
            }
            row = nextInterlacedRow(pass, row, height);
            counter -= static_cast<int>(width);
            if (counter <= 0) {
                progress();
                counter = 10000;
            }
        }
    }
    decoder.skipData();
}

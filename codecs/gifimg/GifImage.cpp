// TGIFImage as a graphic: settings and their defaults, loading, drawing of
// frame 0, palettes, the composite bitmap, copying, caches, registration.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/FileFormats.h"
#include "graphics/GdiObjects.h"
#include "graphics/Picture.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS(TGIFImage, TGraphic)

bool DefaultAnimate = false;
// The constructor copies these defaults, so a change reaches just the images made afterwards. The
// reduction, bits and dither mode defaults also serve ImportBitmap for a frame that has no image.
TGIFAnimationLoop DefaultAnimateLoop = glEnabled;
TGIFDithering DefaultDithering = gdDisabled;
TColorReduction DefaultColorReduction = rmQuantize;
int DefaultReductionBits = 8;
TDitherMode DefaultDitherMode = dmFloydSteinberg;
int DefaultAnimationSpeed = 100;
bool RenderOnLoad = false;
// GifImageInitialize sets this from the screen's depth; ShouldDither consults it when dithering is
// gdAuto.
bool LowColorDisplay = false;
int LargeBitmapPixels = 500000;
bool OptimizeWhenStreamed = false;
// Stays 0 until GifImageInitialize registers the format, which is why LoadFromClipboardFormat also
// tests it against 0 before taking data as GIF.
std::uint16_t CF_GIF = 0;

TGIFImage::TGIFImage()
    : FAnimate(DefaultAnimate), FAnimateLoop(DefaultAnimateLoop), FDithering(DefaultDithering),
      FImages(std::make_unique<TGIFImageList>(this)), FHeader(std::make_unique<TGIFHeader>(this)),
      FColorReduction(DefaultColorReduction), FReductionBits(DefaultReductionBits),
      FAnimationSpeed(DefaultAnimationSpeed), FDitherMode(DefaultDitherMode) {
    SetTransparent(true);
    // The construction itself is no change.
    FModified = false;
}

// ClearContent works through both the frame list and the header, so it has to run before either is
// reset.
TGIFImage::~TGIFImage() {
    ClearContent();
    FImages.reset();
    FHeader.reset();
}

// Adds to the image's running pixel total and has the new total checked first. FPixelBytes is
// written last, so a refused claim leaves the count as it was. The dereference relies on
// CheckPixelAllocation throwing when the sum overflowed and holds no value.
void TGIFImage::ClaimPixels(std::uint64_t bytes) {
    const auto total = CheckedAdd(FPixelBytes, bytes);
    CheckPixelAllocation(total);
    FPixelBytes = *total;
}

// ---------------------------------------------------------------- content

void TGIFImage::ClearContent() {
    // The renderer goes first, because it must not outlive the frames it draws.
    StopDraw();
    ReleaseBitmap();
    FImages->Clear();
    FHeader->ColorMap()->Clear();
    FHeader->SetWidth(0);
    FHeader->SetHeight(0);
    FHeader->Prepare();
    // The composite bitmap is already gone here, so SetPalette frees the old handle without
    // reaching its own change notice. Callers of ClearContent send the notice themselves.
    SetPalette(nullptr);
}

void TGIFImage::Clear() {
    ClearContent();
    NotifyChange(this);
}

void TGIFImage::LoadFromStream(TStream& source) {
    ReportProgress(this, psStarting, 0, false, TRect{}, sProgressLoading);
    std::uint8_t percent = 0;
    // A file is read through a buffer.
    std::optional<gifdetail::BufferedInput> buffered;
    if (dynamic_cast<TFileStream*>(&source)) {
        buffered.emplace(source);
    }
    TStream& stream = buffered ? static_cast<TStream&>(*buffered) : source;
    try {
        ClearContent();
        const std::int64_t start = stream.Position();
        try {
            FHeader->LoadFromStream(stream);
            FImages->LoadFromStream(stream);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
            NotifyChange(this);
            percent = 100;
        } catch (...) {
            stream.SetPosition(start);
            if (buffered) {
                buffered->Release();
            }
            throw;
        }
        if (buffered) {
            buffered->Release();
        }
    } catch (...) {
        ReportProgress(this, psEnding, percent, true, TRect{}, sProgressLoading);
        throw;
    }
    ReportProgress(this, psEnding, percent, true, TRect{}, sProgressLoading);
}

void TGIFImage::SaveToStream(TStream& stream) {
    ReportProgress(this, psStarting, 0, false, TRect{}, sProgressSaving);
    std::uint8_t percent = 0;
    try {
        FHeader->SaveToStream(stream);
        FImages->SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
        // Reached once header, frames and trailer are written, so a failed save leaves the
        // modified flag alone.
        SetModified(false);
        percent = 100;
    } catch (...) {
        ReportProgress(this, psEnding, percent, true, TRect{}, sProgressSaving);
        throw;
    }
    ReportProgress(this, psEnding, percent, true, TRect{}, sProgressSaving);
}

// Hands the image over as the bytes of a complete GIF stream in a global memory block. An empty
// image returns with format 0 and no data. On success the block is not freed here; it passes to
// the caller through data.
void TGIFImage::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    palette = nullptr;
    format = 0;
    data = nullptr;
    if (Empty()) {
        return;
    }
    TMemoryStream stream;
    SaveToStream(stream);
    const auto size = static_cast<std::size_t>(stream.Size());
    format = CF_GIF;
    // A movable block has a handle and no fixed address, so it must be locked before the copy and
    // unlocked before it is handed out.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) {
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    }
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    }
    std::memcpy(p, stream.Memory(), size);
    GlobalUnlock(mem);
    data = mem;
}

void TGIFImage::LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) {
    // The platform has no system clipboard to fetch from; data comes with the call.
    if (format == CF_GIF && CF_GIF != 0 && data) {
        // GlobalSize may report more than was asked for when the block was allocated, so bytes can
        // follow the picture. LoadFromStream reads no further than the trailer.
        const std::size_t size = GlobalSize(data);
        const void* p = GlobalLock(data);
        TMemoryStream stream;
        try {
            if (p && size > 0) {
                stream.WriteBuffer(p, size);
            }
        } catch (...) {
            GlobalUnlock(data);
            throw;
        }
        // The bytes are now in the stream, so the block is unlocked before parsing and a malformed
        // picture cannot leave it locked. The handle itself is not freed here.
        GlobalUnlock(data);
        // Writing left the position at the end, and loading starts from the current position.
        stream.SetPosition(0);
        LoadFromStream(stream);
        return;
    }
    if (format == CF_BITMAP && data) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(format, data, palette);
        // A bitmap is neither a GIF image nor a picture holder, so Assign turns it into a single
        // frame.
        Assign(&bitmap);
        return;
    }
    RaiseGIFError(sUnknownClipboardFormat);
}

// ---------------------------------------------------------------- settings

void TGIFImage::SetWidth(int value) {
    if (value < 0 || value > 65535) {
        value = 0;
    }
    for (int i = 0; i < FImages->Count(); ++i) {
        TGIFFrame* f = FImages->FrameAt(i);
        value = std::max(value, f->Left() + f->Width());
    }
    if (value != Width()) {
        StopDraw();
        FHeader->SetWidth(value);
        // The composite bitmap has the size of the logical screen, so the old one no longer fits.
        ReleaseBitmap();
        NotifyChange(this);
    }
}

// Follows the same rule as SetWidth, using the bottom edges of the frames.
void TGIFImage::SetHeight(int value) {
    if (value < 0 || value > 65535) {
        value = 0;
    }
    for (int i = 0; i < FImages->Count(); ++i) {
        TGIFFrame* f = FImages->FrameAt(i);
        value = std::max(value, f->Top() + f->Height());
    }
    if (value != Height()) {
        StopDraw();
        FHeader->SetHeight(value);
        ReleaseBitmap();
        NotifyChange(this);
    }
}

void TGIFImage::GrowScreen(int right, int bottom) {
    right = std::clamp(right, 0, 65535);
    bottom = std::clamp(bottom, 0, 65535);
    if (right <= Width() && bottom <= Height()) {
        return;
    }
    StopDraw();
    FHeader->SetWidth(std::max(right, Width()));
    FHeader->SetHeight(std::max(bottom, Height()));
    ReleaseBitmap();
    NotifyChange(this);
}

void TGIFImage::SetTransparent(bool value) {
    if (value != FTransparent) {
        StopDraw();
        TGraphic::SetTransparent(value);
        NotifyChange(this);
    }
}

void TGIFImage::SetBackgroundColorIndex(std::uint8_t value) {
    if (value != BackgroundColorIndex()) {
        StopDraw();
        FHeader->SetBackgroundColorIndex(value);
        // The background colour is painted into the composite bitmap under transparent pixels, so
        // the cached one is stale. Pack may also move a lone frame's colours into the global
        // table.
        Pack();
        NotifyChange(this);
    }
}

void TGIFImage::SetBackgroundColor(TColor value) {
    if (value != BackgroundColor()) {
        StopDraw();
        FHeader->SetBackgroundColor(value);
        Pack();
        NotifyChange(this);
    }
}

void TGIFImage::SetAspectRatio(std::uint8_t value) {
    if (value != AspectRatio()) {
        StopDraw();
        FHeader->SetAspectRatio(value);
        Pack();
        NotifyChange(this);
    }
}

void TGIFImage::SetAnimate(bool value) {
    if (value != FAnimate) {
        StopDraw();
        FAnimate = value;
        NotifyChange(this);
    }
}

void TGIFImage::SetAnimateLoop(TGIFAnimationLoop value) {
    if (value != FAnimateLoop) {
        FAnimateLoop = value;
        // Destroys the renderer, so the next Draw makes a new one under the new loop setting.
        StopDraw();
        NotifyChange(this);
    }
}

void TGIFImage::SetDithering(TGIFDithering value) {
    if (value != FDithering) {
        StopDraw();
        FDithering = value;
        // Palette() picks the web palette or the image's own colours by ShouldDither, so palettes
        // and bitmaps cached under the old setting have to go.
        Pack();
        NotifyChange(this);
    }
}

// Clamps to 0 to 1000, so 1500 becomes 1000. Unlike the other setters it pauses and restarts the
// renderer instead of discarding it, and sends no change notice.
void TGIFImage::SetAnimationSpeed(int value) {
    value = std::clamp(value, 0, 1000);
    if (value != FAnimationSpeed) {
        SuspendDraw();
        FAnimationSpeed = value;
        ResumeDraw();
    }
}

// Accepts 3 to 8 and raises an error otherwise, with no clamping. The value is used when a bitmap
// is imported, so existing frames keep their colours.
void TGIFImage::SetReductionBits(int value) {
    if (value < 3 || value > 8) {
        RaiseGIFError(sInvalidBitSize);
    }
    FReductionBits = value;
}

// An installed handler receives all severities and suppresses the exception, so work goes on even
// after gsError unless the handler itself throws. Without a handler gsError raises and lesser
// severities pass silently.
void TGIFImage::Warning(TObject* sender, TGIFSeverity severity, const std::string& msg) {
    if (FOnWarning) {
        FOnWarning(sender, severity, msg);
    } else if (severity == gsError) {
        RaiseGIFError(msg);
    }
}

// Tells whether some frame has transparency, whatever the image's Transparent() setting says.
bool TGIFImage::IsTransparent() const {
    for (int i = 0; i < FImages->Count(); ++i) {
        if (FImages->FrameAt(i)->Transparent()) {
            return true;
        }
    }
    return false;
}

bool TGIFImage::ShouldDither() const {
    return FDithering == gdEnabled || (FDithering == gdAuto && LowColorDisplay);
}

// Takes the highest version among the frames, relying on the enumeration running from older to
// newer. The search ends at gv89a, and an image without frames gives gvUnknown.
TGIFVersion TGIFImage::Version() const {
    TGIFVersion v = gvUnknown;
    for (int i = 0; i < FImages->Count() && v != gv89a; ++i) {
        v = std::max(v, FImages->FrameAt(i)->Version());
    }
    return v;
}

int TGIFImage::ColorResolution() const {
    int v = FHeader->ColorResolution();
    for (int i = 0; i < FImages->Count(); ++i) {
        v = std::max(v, FImages->FrameAt(i)->ColorResolution());
    }
    return v;
}

int TGIFImage::BitsPerPixel() const {
    int v = FHeader->BitsPerPixel();
    for (int i = 0; i < FImages->Count(); ++i) {
        v = std::max(v, FImages->FrameAt(i)->BitsPerPixel());
    }
    return v;
}

// ---------------------------------------------------------------- drawing state

void TGIFImage::StopDraw() {
    if (FRenderer) {
        FRenderer->StopAnimation();
        // Clears the restart note too, so a ResumeDraw still outstanding does not restart
        // anything. The suspend count is left alone to keep nested calls balanced.
        FSuspendedAnimation = false;
        FRenderer.reset();
    }
}

// Calls nest, and just the outermost one records whether the animation was running and stops it.
// Two suspends take the count to 2, and the animation restarts when the second resume brings it
// back to 0.
void TGIFImage::SuspendDraw() {
    if (FDrawSuspendCount++ == 0) {
        FSuspendedAnimation = FRenderer && FRenderer->Animating();
        if (FRenderer) {
            FRenderer->StopAnimation();
        }
    }
}

void TGIFImage::ResumeDraw() {
    // The test for a positive count makes a surplus resume harmless to the balance.
    if (FDrawSuspendCount > 0 && --FDrawSuspendCount == 0) {
        if (FRenderer && FSuspendedAnimation) {
            FRenderer->StartAnimation();
        }
        FSuspendedAnimation = false;
    }
}

// Drops what can be rebuilt: Bitmap() and Palette() create their objects again on the next
// request.
void TGIFImage::Dormant() {
    ReleaseBitmap();
    ReleasePalette();
    for (int i = 0; i < FImages->Count(); ++i) {
        FImages->FrameAt(i)->Dormant();
    }
}

// Pointers returned earlier by Bitmap() are invalid after this call.
void TGIFImage::ReleaseBitmap() {
    StopDraw();
    FBitmap.reset();
}

void TGIFImage::ReleasePalette() {
    if (FGlobalPalette) {
        // A handle held in FGlobalPalette belongs to the image, whether created by Palette() or
        // passed to SetPalette.
        DeleteObject(FGlobalPalette);
        FGlobalPalette = nullptr;
    }
}

void TGIFImage::Pack() {
    ReleaseBitmap();
    ReleasePalette();
    for (int i = 0; i < FImages->Count(); ++i) {
        TGIFFrame* f = FImages->FrameAt(i);
        f->ReleaseBitmap();
        f->ReleaseMask();
        f->SetPalette(nullptr);
    }
    // With one frame and no global table, the frame's own table can become the global one. Two or
    // more frames may carry different tables, so theirs stay put. The copy has to come before the
    // clear.
    if (GlobalColorMap()->Count() == 0 && FImages->Count() == 1) {
        TGIFFrame* f = FImages->FrameAt(0);
        GlobalColorMap()->Assign(f->ColorMap());
        f->ColorMap()->Clear();
        f->SetPalette(nullptr);
        NotifyChange(this);
    }
}

// Looks for a palette in a fixed order: the composite bitmap's, the cached one, the web palette
// when dithering, one made from the global table, then frame 0's. The result stays owned by its
// holder, so callers must not delete it.
HPALETTE TGIFImage::Palette() const {
    auto* self = const_cast<TGIFImage*>(this);
    if (IsInsideGetPalette) {
        // Raised before the guard exists, so a nested call does not clear the flag that the outer
        // call still needs.
        RaiseGIFError(sNoColorTable);
    }
    IsInsideGetPalette = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{IsInsideGetPalette};
    if (FBitmap) {
        if (HPALETTE p = FBitmap->Palette()) {
            return p;
        }
    }
    if (FGlobalPalette) {
        return FGlobalPalette;
    }
    if (ShouldDither()) {
        FGlobalPalette = CreateWebPalette();
        return FGlobalPalette;
    }
    if (GlobalColorMap()->Count() > 0) {
        FGlobalPalette = GlobalColorMap()->ExportPalette();
        return FGlobalPalette;
    }
    if (FImages->Count() > 0) {
        // Not stored in FGlobalPalette, since ReleasePalette would then delete a handle obtained
        // from the frame.
        return self->FImages->FrameAt(0)->Palette();
    }
    return nullptr;
}

void TGIFImage::SetPalette(HPALETTE value) {
    // Without this test ReleasePalette would delete the very handle about to be stored.
    if (value == FGlobalPalette) {
        return;
    }
    StopDraw();
    ReleasePalette();
    FGlobalPalette = value;
    // A composite bitmap built with another palette is dropped, and a notice is sent in that case
    // alone.
    if (FBitmap && FBitmap->Palette() != value) {
        ReleaseBitmap();
        SetPaletteModified(true);
        NotifyChange(this);
    }
}

// An explicit drawing background wins, then the header's colour, and the window colour stands in
// when there is no global table.
TColor TGIFImage::EffectiveBackgroundColor() {
    TColor color;
    if (FDrawBackgroundColor != clNone) {
        color = ColorToRGB(FDrawBackgroundColor);
    } else if (GlobalColorMap()->Count() == 0) {
        color = ColorToRGB(clWindow);
    } else {
        color = FHeader->BackgroundColor();
    }
    // Dithered output uses the web palette, so the fill colour is passed through the Netscape
    // lookup as well.
    if (ShouldDither()) {
        TNetscapeColorLookup lookup(nullptr);
        int r, g, b;
        lookup.Lookup(ColorRed(color), ColorGreen(color), ColorBlue(color), r, g, b);
        color = RGBToColor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                           static_cast<std::uint8_t>(b));
    }
    return color;
}

namespace {
void fillSolid(HDC dc, const TRect& rect, TColor color) {
    HBRUSH brush = CheckGDIHandle(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(color))));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}
} // namespace

// Draws through the renderer when animation is on and there are several frames, and otherwise
// draws frame 0. It also falls back to frame 0 when NewRenderer gives none. A call made while
// drawing is in progress returns without doing anything.
void TGIFImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (IsDrawing || FImages->Count() == 0) {
        return;
    }
    IsDrawing = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{IsDrawing};
    if (FImages->Count() > 1 && FAnimate) {
        if (!FRenderer) {
            FRenderer = NewRenderer();
        }
        if (FRenderer) {
            FRenderer->Draw(canvas, rect);
            return;
        }
    }
    TGIFFrame* frame = FImages->FrameAt(0);
    // The caller wants an opaque picture but the frame has see-through pixels, so the background
    // is painted first.
    if (!Transparent() && frame->Transparent()) {
        fillSolid(canvas->Handle(), rect, EffectiveBackgroundColor());
        // The fill went through the raw device handle, which the canvas cannot notice by itself.
        canvas->Changed();
    }
    frame->Draw(canvas, rect, Transparent(), false);
}

// Builds the composite of frame 0 on the logical screen on first use and keeps it. The image owns
// the result, which is valid until ReleaseBitmap; an empty image gives null.
TBitmap* TGIFImage::Bitmap() {
    if (Empty()) {
        return nullptr;
    }
    if (FBitmap) {
        return FBitmap.get();
    }
    auto bitmap = std::make_unique<TBitmap>();
    TGIFFrame* frame = FImages->FrameAt(0);
    // An opaque frame covering the whole screen needs no composing, so its bitmap is copied as it
    // is.
    if (frame->Width() == Width() && frame->Height() == Height() && !frame->Transparent()) {
        if (TBitmap* fb = frame->Bitmap()) {
            bitmap->Assign(fb);
        }
    } else {
        bitmap->SetSize(Width(), Height());
        if (TBitmap* fb = frame->Bitmap()) {
            if (fb->PixelFormat() == pf8bit) {
                bitmap->SetPixelFormat(pf8bit);
            }
            // The composite needs a handle of its own, because the frame's bitmap keeps and later
            // frees its palette.
            if (HPALETTE copy = CopyPaletteHandle(fb->Palette())) {
                bitmap->SetPalette(copy);
            }
        }
        TCanvas* canvas = bitmap->Canvas();
        const TRect clip = Rect(0, 0, Width(), Height());
        if (frame->Transparent()) {
            fillSolid(canvas->Handle(), clip, EffectiveBackgroundColor());
        }
        // Drawn as transparent so that the background just filled shows through.
        frame->Draw(canvas, clip, true, false);
    }
    // Attached after the drawing, so building the bitmap sends no change notice while later edits
    // to it do. Capturing this is sound because the image owns the bitmap.
    bitmap->SetOnChange([this](TObject*) { NotifyChange(this); });
    FBitmap = std::move(bitmap);
    return FBitmap.get();
}

// ---------------------------------------------------------------- copying

TGIFFrame* TGIFImage::Add(TPersistent* source) {
    TGIFFrame* last = nullptr;
    auto copyFrame = [this](TPersistent* src) {
        // The image given to the constructor ties the frame to it, as nothing here stores the
        // pointer. A frame whose copy fails is deleted, so no half-filled frame stays behind.
        auto* frame = new TGIFFrame(this);
        try {
            frame->Assign(src);
        } catch (...) {
            delete frame;
            throw;
        }
        return frame;
    };
    if (auto* gif = dynamic_cast<TGIFImage*>(source)) {
        for (int i = 0; i < gif->Images()->Count(); ++i) {
            last = copyFrame(gif->Images()->FrameAt(i));
        }
    } else if (dynamic_cast<TGIFFrame*>(source) || dynamic_cast<TGraphic*>(source)) {
        last = copyFrame(source);
    } else {
        RaiseGIFError(sUnsupportedClass);
    }
    ReleaseBitmap();
    NotifyChange(this);
    return last;
}

void TGIFImage::Assign(TPersistent* source) {
    if (source == this) {
        return;
    }
    if (!source) {
        ClearContent();
        NotifyChange(this);
        return;
    }
    if (auto* gif = dynamic_cast<TGIFImage*>(source)) {
        ClearContent();
        // The source's handlers serve during the copy, and both are cleared afterwards, on failure
        // too.
        FOnProgress = gif->OnProgress();
        FOnWarning = gif->OnWarning();
        ReportProgress(this, psStarting, 0, false, TRect{}, sProgressCopying);
        std::uint8_t percent = 0;
        try {
            FHeader->Assign(gif->Header());
            // Most settings are written straight to the fields, avoiding a Pack or a notice for
            // each; one notice follows at the end.
            FDrawBackgroundColor = gif->FDrawBackgroundColor;
            FAnimate = gif->FAnimate;
            FAnimationSpeed = gif->FAnimationSpeed;
            SetTransparent(gif->Transparent());
            FDithering = gif->FDithering;
            FAnimateLoop = gif->FAnimateLoop;
            FColorReduction = gif->FColorReduction;
            FDitherMode = gif->FDitherMode;
            const int count = gif->Images()->Count();
            for (int i = 0; i < count; ++i) {
                auto* frame = new TGIFFrame(this);
                try {
                    frame->Assign(gif->Images()->FrameAt(i));
                } catch (...) {
                    delete frame;
                    throw;
                }
                // Three frames report 33, 66 and 100. Inside the loop count is at least 1, so the
                // division is defined.
                percent = static_cast<std::uint8_t>((i + 1) * 100 / count);
                ReportProgress(this, psRunning, percent, false, TRect{}, sProgressCopying);
            }
            percent = 100;
        } catch (...) {
            ReportProgress(this, psEnding, percent, false, TRect{}, sProgressCopying);
            FOnProgress = nullptr;
            FOnWarning = nullptr;
            throw;
        }
        ReportProgress(this, psEnding, percent, false, TRect{}, sProgressCopying);
        FOnProgress = nullptr;
        FOnWarning = nullptr;
        NotifyChange(this);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(source)) {
        // A holder without a graphic passes null, which clears this image.
        Assign(picture->Graphic());
        return;
    }
    ClearContent();
    auto* frame = new TGIFFrame(this);
    try {
        frame->Assign(source);
    } catch (const EConvertError&) {
        // The failed frame must go before the detour through a picture, or it would remain as an
        // empty extra frame.
        delete frame;
        assignThroughPicture(source);
        return;
    } catch (...) {
        delete frame;
        throw;
    }
    ReleaseBitmap();
    NotifyChange(this);
}

// An object that can put a picture into a picture holder (the clipboard
// does) gives its graphic; anything else raises the conversion error.
void TGIFImage::assignThroughPicture(TPersistent* source) {
    TPicture holder;
    try {
        holder.Assign(source);
    } catch (const EConvertError&) {
        // The base class is called for the conversion error it raises, which names the original
        // source.
        TGraphic::Assign(source);
        return;
    }
    if (!holder.Graphic()) {
        TGraphic::Assign(source);
        return;
    }
    // The holder dies on return, so Assign has to copy the frames or pixels and not keep the
    // graphic.
    Assign(holder.Graphic());
}

void TGIFImage::AssignTo(TPersistent* dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(Bitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

// ---------------------------------------------------------------- registration

void GifImageInitialize() {
    GetFileFormats().Add("GIF", sGIFImageFile, 0, TGIFImage::ClassInfo());
    // The number must be known before the clipboard format can be entered under it.
    CF_GIF = static_cast<std::uint16_t>(RegisterClipboardFormat(sGIFImageFile));
    GetClipboardFormats().Add(CF_GIF, TGIFImage::ClassInfo());
    HDC dc = GetDC(nullptr);
    // Total depth is bits per plane times planes: 8 by 1 gives 8 and counts as low colour, while
    // 16 by 1 does not.
    LowColorDisplay = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8;
    ReleaseDC(nullptr, dc);
    // Images stay still unless the environment asks for animation.
    if (const char* animate = std::getenv("PICTOR_GIF_ANIMATE");
        animate && std::strcmp(animate, "1") == 0) {
        // Takes effect for images constructed from now on, and any value other than exactly 1
        // leaves the default alone.
        DefaultAnimate = true;
    }
}

void GifImageFinalize() {
    FreeExtensionRegistries();
    // Asks first whether the registry exists, so shutdown does not fetch one merely to remove an
    // entry.
    if (FileFormatsCreated()) {
        GetFileFormats().Remove(TGIFImage::ClassInfo());
    }
    if (ClipboardFormatsCreated()) {
        GetClipboardFormats().Remove(TGIFImage::ClassInfo());
    }
}

// TGIFImage: the GIF graphic. In memory a header with the global colour table
// and a list of frames, each with its extensions, local table and pixel indices.
// This is the one header users include; it brings in every part of the codec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/gdi/gdi.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GIFConsts.h"
#include "codecs/gifimg/GifColorMap.h"
#include "codecs/gifimg/GifExtensions.h"
#include "codecs/gifimg/GifFrame.h"
#include "codecs/gifimg/GifLzw.h"
#include "codecs/gifimg/GifObjectTree.h"
#include "codecs/gifimg/GifReduce.h"
#include "codecs/gifimg/GifRenderer.h"
#include "codecs/gifimg/GifStreams.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Colors.h"
#include "graphics/Graphic.h"

// Process-wide option defaults; a new image copies the first seven.
extern bool DefaultAnimate;
extern TGIFAnimationLoop DefaultAnimateLoop;
extern TGIFDithering DefaultDithering;
extern TColorReduction DefaultColorReduction;
extern int DefaultReductionBits;
extern TDitherMode DefaultDitherMode;
extern int DefaultAnimationSpeed;
extern bool RenderOnLoad;
extern bool LowColorDisplay;
extern int LargeBitmapPixels;
extern bool OptimizeWhenStreamed;
extern std::uint16_t CF_GIF;
inline constexpr TColor FallbackTransparentColor = clBlack;

class TGIFImage : public TGraphic {
    RTL_DECLARE_CLASS(TGIFImage)
public:
    TGIFImage();
    ~TGIFImage() override;

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Equals(TGraphic* graphic) override { return graphic == this; }
    bool Empty() const override { return FImages->Count() == 0; }
    int Width() const override { return FHeader->Width(); }
    int Height() const override { return FHeader->Height(); }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE value) override;
    void SetTransparent(bool value) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;
    // With OptimizeWhenStreamed, optimizes with every option first.
    void WriteStoredData(TStream& stream) override;
    // A TGIFRenderer with the image's speed, transparency, background and Animate.
    virtual std::unique_ptr<TCustomGIFRenderer> NewRenderer();
    virtual void Warning(TObject* sender, TGIFSeverity severity, const std::string& msg);

    void ClearContent();
    void Clear();
    bool IsTransparent() const;
    bool ShouldDither() const;
    TColor EffectiveBackgroundColor();
    TBitmap* Bitmap();
    TGIFVersion Version() const;
    int ColorResolution() const;
    int BitsPerPixel() const;
    TGIFColorMap* GlobalColorMap() const { return FHeader->ColorMap(); }
    TGIFImageList* Images() const { return FImages.get(); }
    TGIFHeader* Header() const { return FHeader.get(); }
    std::uint8_t BackgroundColorIndex() const { return FHeader->BackgroundColorIndex(); }
    void SetBackgroundColorIndex(std::uint8_t value);
    TColor BackgroundColor() const { return FHeader->BackgroundColor(); }
    void SetBackgroundColor(TColor value);
    std::uint8_t AspectRatio() const { return FHeader->AspectRatio(); }
    void SetAspectRatio(std::uint8_t value);
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value);
    TGIFAnimationLoop AnimateLoop() const { return FAnimateLoop; }
    void SetAnimateLoop(TGIFAnimationLoop value);
    TGIFDithering Dithering() const { return FDithering; }
    void SetDithering(TGIFDithering value);
    // How SaveToStream codes the frames' pixels: gcStandard always clears a
    // full string table; gcSmallest writes each frame with whichever of
    // that and a coder that keeps a full table gives fewer bytes.
    TGIFCompression Compression() const { return FCompression; }
    void SetCompression(TGIFCompression value) { FCompression = value; }
    int AnimationSpeed() const { return FAnimationSpeed; }
    void SetAnimationSpeed(int value);
    int ReductionBits() const { return FReductionBits; }
    void SetReductionBits(int value);
    TColorReduction ColorReduction() const { return FColorReduction; }
    void SetColorReduction(TColorReduction v) { FColorReduction = v; }
    TDitherMode DitherMode() const { return FDitherMode; }
    void SetDitherMode(TDitherMode v) { FDitherMode = v; }
    TColor DrawBackgroundColor() const { return FDrawBackgroundColor; }
    void SetDrawBackgroundColor(TColor v) { FDrawBackgroundColor = v; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }
    const TNotifyEvent& OnStartPaint() const { return FOnStartPaint; }
    void SetOnStartPaint(TNotifyEvent h) { FOnStartPaint = std::move(h); }
    const TNotifyEvent& OnPaint() const { return FOnPaint; }
    void SetOnPaint(TNotifyEvent h) { FOnPaint = std::move(h); }
    const TNotifyEvent& OnAfterPaint() const { return FOnAfterPaint; }
    void SetOnAfterPaint(TNotifyEvent h) { FOnAfterPaint = std::move(h); }
    const TNotifyEvent& OnLoop() const { return FOnLoop; }
    void SetOnLoop(TNotifyEvent h) { FOnLoop = std::move(h); }
    const TNotifyEvent& OnEndPaint() const { return FOnEndPaint; }
    void SetOnEndPaint(TNotifyEvent h) { FOnEndPaint = std::move(h); }
    TCustomGIFRenderer* Renderer() const { return FRenderer.get(); }

    void StopDraw();
    void SuspendDraw();
    void ResumeDraw();
    void Dormant();
    void ReleaseBitmap();
    void ReleasePalette();
    // Drops cached bitmaps and palettes; a lone frame's local table becomes global.
    void Pack();
    // Gives every colour table black entries (what drawing shows for an index
    // beyond its table) up to the highest index its frames' pixels use, so
    // that an image loaded with such pixels can be written again.
    void ExtendTablesToPixels();
    // A copy of a GIF image's frames or of a frame, or a frame made from another graphic.
    TGIFFrame* Add(TPersistent* source);
    // One global table for all frames, sorted by use; the local tables go.
    void OptimizeColorMap();
    // The cleanup steps chosen by `options`; the reduction settings are
    // accepted and not used.
    void Optimize(TGIFOptimizeOptions options, TColorReduction colorReduction,
                  TDitherMode ditherMode, int reductionBits);

    // Notifications from the object tree.
    void Changed(TObject* sender) { NotifyChange(sender); }
    // A frame reaching past the screen widens it to that frame's edges. Unlike
    // SetWidth and SetHeight it looks at no other frame: every frame that
    // holds pixels lies within the screen already.
    void GrowScreen(int right, int bottom);
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                  const TRect& r, const std::string& msg) {
        ReportProgress(sender, stage, percent, redrawNow, r, msg);
    }

    // The pixel bytes of all frames held now, counted against one budget.
    std::uint64_t PixelBudgetUsed() const { return FPixelBytes; }
    void ClaimPixels(std::uint64_t bytes);
    void ReturnPixels(std::uint64_t bytes) { FPixelBytes -= bytes; }

protected:
    void NotifyChange(TObject* sender) override { TGraphic::NotifyChange(sender); }

private:
    void assignThroughPicture(TPersistent* source);

private:
    bool FAnimate;
    TGIFAnimationLoop FAnimateLoop;
    TGIFDithering FDithering;
    TGIFCompression FCompression = gcStandard;
    bool IsDrawing = false;
    mutable bool IsInsideGetPalette = false;
    std::unique_ptr<TGIFImageList> FImages;
    std::unique_ptr<TGIFHeader> FHeader;
    mutable HPALETTE FGlobalPalette = nullptr;
    TColorReduction FColorReduction;
    int FReductionBits;
    TGIFWarning FOnWarning;
    std::unique_ptr<TBitmap> FBitmap;
    int FAnimationSpeed;
    TColor FDrawBackgroundColor = clNone;
    TNotifyEvent FOnStartPaint, FOnPaint, FOnAfterPaint, FOnLoop, FOnEndPaint;
    std::unique_ptr<TCustomGIFRenderer> FRenderer;
    TDitherMode FDitherMode;
    int FDrawSuspendCount = 0;
    bool FSuspendedAnimation = false;
    std::uint64_t FPixelBytes = 0;
};

// Sizes `bitmap` to `graphic` at 24 bits per pixel and draws the graphic into it.
void DrawGraphicToBitmap(TBitmap* bitmap, TGraphic* graphic);

// The masked transfer that the frames draw with: mask bit 1 keeps the destination.
void MaskedStretchBlt(HDC destination, int dstX, int dstY, int dstW, int dstH, HDC source, int srcX,
                      int srcY, int srcW, int srcH, HDC mask, int maskX, int maskY);

// Registration with the picture registry, and its removal.
void GifImageInitialize();
void GifImageFinalize();

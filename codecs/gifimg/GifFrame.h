// TGIFFrame: one image of a GIF file, its descriptor, local table, pixel
// indices and extensions, and the bitmap, mask and palette it draws with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/gdi/gdi.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifColorMap.h"
#include "codecs/gifimg/GifExtensions.h"
#include "codecs/gifimg/GifObjectTree.h"
#include "codecs/gifimg/GifReduce.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

class TGIFFrame : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFFrame)
public:
    explicit TGIFFrame(TGIFImage* image);
    ~TGIFFrame() override;
    // From another frame: a copy of its descriptor, pixels, active table,
    // extensions and cached bitmap. From a bitmap or any other graphic (or a
    // picture holding one): its pixels with a local table, and its
    // transparency as a transparent index.
    void Assign(TPersistent* source) override;
    TGIFVersion Version() const override;
    void LoadFromStream(TStream& stream) override;
    // The extensions, then (unless the frame is empty) the descriptor, the
    // local table and the image data.
    void SaveToStream(TStream& stream) override;
    // The same with the image's BitsPerPixel (the code size of a frame without a
    // local table) worked out once by the caller for all frames.
    void SaveToStream(TStream& stream, int imageBitsPerPixel);

    void Clear();
    void Dormant();
    void AllocatePixels();
    void ResetPixels();
    void ReleasePixels();
    void EnsurePixels();
    void ApplyBounds(int left, int top, int width, int height);
    static void CheckExtent(int value);
    std::uint8_t PixelAt(int x, int y);
    std::uint8_t* RowAt(int y);

    int Left() const { return FImageDescriptor.Left; }
    void SetLeft(int v) { ApplyBounds(v, Top(), Width(), Height()); }
    int Top() const { return FImageDescriptor.Top; }
    void SetTop(int v) { ApplyBounds(Left(), v, Width(), Height()); }
    int Width() const { return FImageDescriptor.Width; }
    void SetWidth(int v) { ApplyBounds(Left(), Top(), v, Height()); }
    int Height() const { return FImageDescriptor.Height; }
    void SetHeight(int v) { ApplyBounds(Left(), Top(), Width(), v); }
    TRect BoundsRect() const;
    // Right and bottom inclusive.
    void SetBoundsRect(const TRect& r);
    TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }
    bool Interlaced() const { return (FImageDescriptor.PackedFields & 0x40) != 0; }
    void SetInterlaced(bool value);
    TGIFColorMap* ColorMap() const { return FColorMap.get(); }
    TGIFColorMap* ActiveColorMap() const;
    std::uint8_t* Data() const { return FData.get(); }
    int DataSize() const { return FDataSize; }
    TGIFExtensionList* Extensions() const { return FExtensions.get(); }
    int ColorResolution() const { return BitsPerPixel() - 1; }
    int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
    bool Empty() const;
    // The frame was read with an image descriptor (its pixels may still have
    // failed): unlike the blocks after the last picture, readers count it.
    bool HasImageDescriptor() const { return FHasImageDescriptor; }
    bool Transparent() const;
    TGIFGraphicControlExtension* GraphicControlExtension() const { return FGCE; }
    const TImageDescriptor& ImageDescriptor() const { return FImageDescriptor; }

    // Optimization. Crop shrinks a transparent frame to its opaque pixels;
    // Merge makes pixels transparent where they repeat what `previous`
    // leaves on the screen.
    void Crop();
    void Merge(TGIFFrame* previous);

    // Drawing.
    void Draw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);
    TRect ScaleRect(const TRect& destRect) const;
    void StretchDraw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);
    TBitmap* Bitmap();
    void SetBitmap(TBitmap* value);
    bool HasBitmap() const { return FBitmap != nullptr; }
    void SetHasBitmap(bool value);
    HBITMAP Mask() const { return FMask; }
    HPALETTE Palette();
    void SetPalette(HPALETTE value);
    bool MaskReady();
    void ReleaseBitmap();
    void ReleaseMask();
    void ReleasePalette();

    // Graphic control bookkeeping (the extensions call these).
    void GCECreated(TGIFGraphicControlExtension* gce);
    void GCEDestroyed(TGIFGraphicControlExtension* gce);

protected:
    void AssignTo(TPersistent* dest) override;

private:
    friend class TGIFImage;
    void DecodeImageData(TStream& stream);
    void PrepareDescriptor();
    void EncodeImageData(TStream& stream, int imageBitsPerPixel);
    void BuildBitmap();
    void BuildDitheredBitmap();
    void buildMask(const std::vector<std::uint8_t>& maskBits, bool sawTransparent);
    void ImportBitmap(TBitmap* source);
    void ImportGraphic(TGraphic* graphic);
    void ImportBitmapPixels(TDIB& dib);
    // Pixels where the mask is not black become a transparent colour appended to the table.
    void AddMaskFromBitmap(TBitmap* mask);
    void makeTransparent(std::uint8_t index);
    void freeOneIndex();

    std::unique_ptr<TBitmap> FBitmap;
    HBITMAP FMask = nullptr;
    bool FNeedMask = true;
    HPALETTE FLocalPalette = nullptr;
    std::unique_ptr<std::uint8_t[]> FData;
    int FDataSize = 0;
    std::unique_ptr<TGIFLocalColorMap> FColorMap;
    TImageDescriptor FImageDescriptor{0x2C, 0, 0, 0, 0, 0};
    std::unique_ptr<TGIFExtensionList> FExtensions;
    TGIFGraphicControlExtension* FGCE = nullptr;
    bool FHasImageDescriptor = false;
};

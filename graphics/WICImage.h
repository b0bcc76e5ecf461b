// TWICImage: TIFF images through libtiff (the first page), drawn at natural
// size; the file's bytes are kept and written back unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphic.h"

class TBitmap;

enum TWICImageFormat { wifBmp, wifPng, wifJpeg, wifGif, wifTiff, wifWMPhoto, wifOther };

class TWICImage : public TGraphic {
    RTL_DECLARE_CLASS(TWICImage)
public:
    TWICImage();
    ~TWICImage() override;

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // The size comes from the image: EInvalidGraphicOperation.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool SupportsPartialTransparency() const override { return true; }

    // Decodes the first page; EInvalidGraphic with libtiff's reason on failure.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;

    TWICImageFormat ImageFormat() const { return FImageFormat; }
    // The decoded first page: pf32bit, afDefined when the image has alpha.
    TBitmap* Bitmap() const { return FBitmap.get(); }
    // The pages (directories) of the file loaded; 0 when empty.
    int PageCount() const { return FPageCount; }

private:
    std::vector<std::uint8_t> FData;
    std::unique_ptr<TBitmap> FBitmap;
    TWICImageFormat FImageFormat = wifTiff;
    int FPageCount = 0;
};

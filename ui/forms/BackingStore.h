// The pixels a self-painting control draws: a top-down 32-bit DIB section of
// its area in device pixels, selected into a memory DC with a canvas over it.
#pragma once

#include <memory>

#include "base/gdi/gdi.h"
#include "graphics/Canvas.h"

class QImage;

class BackingStore {
public:
    BackingStore();
    ~BackingStore();
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    // Makes the surface `width` x `height` device pixels (kept when the size
    // is unchanged); raises EOutOfResources when the DIB cannot be made.
    void Resize(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    HDC DC() const { return FDC; }
    HBITMAP Bitmap() const { return FBitmap; }
    TCanvas& Canvas() { return *FCanvas; }
    // The pixels as an image that shares the DIB's memory (valid until Resize).
    QImage Image() const;
    // 0x00BBGGRR of a pixel; CLR_INVALID outside.
    COLORREF Pixel(int x, int y) const;

private:
    void release();

    HDC FDC = nullptr;
    HBITMAP FBitmap = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
    void* FBits = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    std::unique_ptr<TCanvas> FCanvas;
};

// The backing DIB of self-painting controls: made through the GDI model, so
// what a window shows is exactly what its canvas drew.
#include "ui/forms/BackingStore.h"

#include <QImage>
#include <cstring>

#include "base/rtl/Exceptions.h"

BackingStore::BackingStore() : FCanvas(std::make_unique<TCanvas>()) {}

BackingStore::~BackingStore() {
    release();
}

void BackingStore::release() {
    FCanvas->SetHandle(nullptr);
    if (FDC) {
        if (FOldBitmap)
            SelectObject(FDC, FOldBitmap);
        DeleteDC(FDC);
    }
    if (FBitmap)
        DeleteObject(FBitmap);
    FDC = nullptr;
    FBitmap = nullptr;
    FOldBitmap = nullptr;
    FBits = nullptr;
    FWidth = FHeight = 0;
}

void BackingStore::Resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (FBitmap && width == FWidth && height == FHeight)
        return;
    release();
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as Qt's images
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        throw EOutOfResources(rtlmsg::OutOfResources);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        throw EOutOfResources(rtlmsg::OutOfResources);
    }
    FBitmap = bitmap;
    FDC = dc;
    FBits = bits;
    FWidth = width;
    FHeight = height;
    FOldBitmap = SelectObject(FDC, FBitmap);
    FCanvas->SetHandle(FDC);
}

QImage BackingStore::Image() const {
    if (!FBits)
        return {};
    // 32-bit DIB pixels are B, G, R, x in memory: Qt's RGB32 on little-endian.
    return QImage(static_cast<const uchar*>(FBits), FWidth, FHeight, FWidth * 4,
                  QImage::Format_RGB32);
}

COLORREF BackingStore::Pixel(int x, int y) const {
    if (!FBits || x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return CLR_INVALID;
    const auto* p =
        static_cast<const std::uint8_t*>(FBits) +
        (static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)) * 4;
    return RGB(p[2], p[1], p[0]);
}

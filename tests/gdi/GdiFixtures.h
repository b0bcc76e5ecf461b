// Small helpers for the gdi tests: a memory DC holding a DIB section or a
// bitmap, released on every path, and pixel shorthands.
#pragma once

#include <cstring>
#include <vector>

#include "base/gdi/gdi.h"

// A BITMAPINFO with room for 256 colours or three masks.
struct BitmapInfo256 {
    BITMAPINFOHEADER bmiHeader{};
    RGBQUAD bmiColors[256]{};

    BitmapInfo256(int width, int height, int bpp, DWORD compression = BI_RGB) {
        bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmiHeader.biWidth = width;
        bmiHeader.biHeight = height;
        bmiHeader.biPlanes = 1;
        bmiHeader.biBitCount = WORD(bpp);
        bmiHeader.biCompression = compression;
    }
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
    void SetMasks(DWORD r, DWORD g, DWORD b) {
        DWORD m[3] = {r, g, b};
        std::memcpy(bmiColors, m, sizeof(m));
    }
    // Entry i is grey level i: an index and its colour's value coincide.
    void SetGreyRamp() {
        for (int i = 0; i < 256; ++i)
            bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
};

// A memory DC with `bitmap` selected; deletes both.
class SelectedBitmap {
public:
    explicit SelectedBitmap(HBITMAP bitmap) : fBitmap(bitmap) { Select(); }
    // A DIB section of the given layout.
    explicit SelectedBitmap(BitmapInfo256& info) {
        fBitmap = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &fBitsOut, nullptr, 0);
        Select();
    }
    ~SelectedBitmap() {
        if (fOld)
            SelectObject(fDC, fOld);
        DeleteDC(fDC);
        if (fBitmap)
            DeleteObject(fBitmap);
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;

    HDC dc() const { return fDC; }
    HBITMAP bitmap() const { return fBitmap; }
    BYTE* bits() const { return static_cast<BYTE*>(fBitsOut); }

private:
    void Select() {
        fDC = CreateCompatibleDC(nullptr);
        if (fBitmap)
            fOld = SelectObject(fDC, fBitmap);
    }

    void* fBitsOut = nullptr;
    HBITMAP fBitmap = nullptr;
    HDC fDC = nullptr;
    HGDIOBJ fOld = nullptr;
};

inline void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A row of a DC's pixels as COLORREFs.
inline std::vector<COLORREF> RowOf(HDC dc, int y, int width) {
    std::vector<COLORREF> out;
    for (int x = 0; x < width; ++x)
        out.push_back(GetPixel(dc, x, y));
    return out;
}

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

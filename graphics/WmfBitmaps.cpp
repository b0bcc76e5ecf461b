// WMF bitmap records: the DIB blits, the old device-dependent bitmaps and
// SetDIBitsToDevice.
#include <algorithm>
#include <cstring>

#include "graphics/WmfPlayer.h"

namespace metafiledetail {

void WmfPlayer::Dib(const WmfParams& a, DWORD rop, int x, int y, int w, int h, int xs, int ys,
                    int ws, int hs, std::size_t dibWord, UINT usage, bool fromTop) {
    if (2 * dibWord >= a.n)
        return;
    PackedDib dib;
    if (!UnpackPackedDib(a.p + 2 * dibWord, a.n - 2 * dibWord, usage, dib))
        return;
    // The blit records' source was a DC, its rows top first: a bottom-up
    // DIB counts them from its bottom.
    if (fromTop && !dib.TopDown())
        ys = int(std::int64_t(dib.Height()) - ys - hs); // within +-2^31: 16-bit inputs
    StretchDIBits(FDC, x, y, w, h, xs, ys, ws, hs, dib.Bits(), dib.Info(), usage, rop);
}

namespace {

// An old device-dependent bitmap: type, width, height, bytes per row,
// planes and bits per pixel at `headAt`, its rows top first at `bitsAt`
// (byte offsets in the record); null when it is not all there.
HBITMAP DdbOf(const WmfParams& a, std::size_t headAt, std::size_t bitsAt) {
    if (headAt + 10 > a.n || bitsAt > a.n)
        return nullptr;
    const std::uint8_t* p = a.p + headAt;
    int width = Les16(p + 2), height = Les16(p + 4);
    std::size_t rowBytes = Le16(p + 6);
    int planes = p[8], bpp = p[9];
    if (width <= 0 || height <= 0 || planes != 1 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return nullptr;
    std::size_t used = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
    if (rowBytes < used || rowBytes * std::size_t(height) > a.n - bitsAt)
        return nullptr;
    // Rows word-aligned, as CreateBitmap takes them.
    std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 15) / 16 * 2;
    std::vector<std::uint8_t> bits(stride * std::size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(bits.data() + stride * std::size_t(row),
                    a.p + bitsAt + rowBytes * std::size_t(row), used);
    return CreateBitmap(width, height, 1, UINT(bpp), bits.data());
}

} // namespace

// The bitmap blitted from a memory DC, so that a monochrome one takes the
// text and background colours as the platform's does.
void WmfPlayer::Bitmap16(const WmfParams& a, DWORD rop, int x, int y, int w, int h, int xs, int ys,
                         int ws, int hs, std::size_t bitmapWord) {
    HBITMAP bitmap = DdbOf(a, 2 * bitmapWord, 2 * bitmapWord + 10);
    HDC source = bitmap ? CreateCompatibleDC(FDC) : nullptr;
    if (source) {
        HGDIOBJ old = SelectObject(source, bitmap);
        StretchBlt(FDC, x, y, w, h, source, xs, ys, ws, hs, rop);
        SelectObject(source, old);
        DeleteDC(source);
    }
    if (bitmap)
        DeleteObject(bitmap);
}

// The old pattern brush: the head of a device-dependent bitmap (with its
// bits pointer), 18 reserved bytes, then the rows. One that cannot be made
// still takes its slot, as a black brush.
void WmfPlayer::CreatePatternBrush16(const WmfParams& a) {
    constexpr std::size_t bitsAt = 14 + 18;
    HBRUSH brush = nullptr;
    if (HBITMAP bitmap = DdbOf(a, 0, bitsAt)) {
        BITMAP bm{};
        if (GetObject(bitmap, sizeof bm, &bm) && bm.bmWidth <= 256 && bm.bmHeight <= 256)
            brush = CreatePatternBrush(bitmap);
        DeleteObject(bitmap);
    }
    Store(brush ? brush : CreateSolidBrush(RGB(0, 0, 0)));
}

// SetDIBitsToDevice: the usage, scans, first scan, the source point, the
// size, the destination point, then the DIB. The size is in pixels, not
// logical units: those of the picture at its natural size, so that it
// follows the picture when it is drawn scaled. The record holds the scans
// from the first scan on.
void WmfPlayer::DibToDevice(const WmfParams& a) {
    constexpr std::size_t dibWord = 9;
    UINT usage = a.U(0) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    const int scans = a.U(1), first = a.U(2);
    const int w = std::max<int>(a.S(6), 0), h = std::max<int>(a.S(5), 0);
    if (2 * dibWord + 16 > a.n || scans == 0 || w == 0 || h == 0 || FNatural.X <= 0 ||
        FNatural.Y <= 0)
        return;
    // The scans present as a DIB of their own (its header may give the
    // whole bitmap's height), the source point within them.
    std::vector<std::uint8_t> bytes(a.p + 2 * dibWord, a.p + a.n);
    std::uint8_t* height = bytes.data() + (Le32(bytes.data()) == 12 ? 6 : 8);
    if (Le32(bytes.data()) == 12) {
        const int lines = std::min(scans, int(Les16(height)));
        height[0] = std::uint8_t(lines), height[1] = std::uint8_t(lines >> 8);
    } else {
        const std::int32_t all = Les32(height);
        const std::int32_t lines = all < 0 ? -std::min<std::int64_t>(scans, -std::int64_t(all))
                                           : std::min<std::int32_t>(scans, all);
        std::memcpy(height, &lines, 4);
    }
    PackedDib dib;
    if (!UnpackPackedDib(bytes.data(), bytes.size(), usage, dib))
        return;
    POINT corners[2] = {{a.S(8), a.S(7)}, {}};
    LPtoDP(FDC, corners, 1);
    corners[1] =
        POINT{int(corners[0].X + std::int64_t(w) * (FTarget.Right - FTarget.Left) / FNatural.X),
              int(corners[0].Y + std::int64_t(h) * (FTarget.Bottom - FTarget.Top) / FNatural.Y)};
    DPtoLP(FDC, corners, 2);
    StretchDIBits(FDC, corners[0].X, corners[0].Y, corners[1].X - corners[0].X,
                  corners[1].Y - corners[0].Y, a.S(4), a.S(3) - first, w, h, dib.Bits(), dib.Info(),
                  usage, SRCCOPY);
}

} // namespace metafiledetail

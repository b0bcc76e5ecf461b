// EMF bitmap records: the DIB transfers, the blits with a source DC, a mask
// or a blend, and the source rectangles their transforms give.
#include "graphics/EmfPlayer.h"
#include "graphics/GdiObjects.h"
#include <algorithm>
#include <memory>

namespace metafiledetail {

namespace {

// The source rectangle of a transfer in the bitmap's pixels, top row first:
// the record's source position and extent through the source transform
// stored at `xformAt`.
RECT SourcePixels(const EmfRecord& r, std::size_t xformAt, int xs, int ys, double w, double h) {
    XFORM t{r.F(xformAt),      r.F(xformAt + 4),  r.F(xformAt + 8),
            r.F(xformAt + 12), r.F(xformAt + 16), r.F(xformAt + 20)};
    int x = SaturateToInt(t.eM11 * xs + t.eM21 * ys + t.eDx);
    int y = SaturateToInt(t.eM12 * xs + t.eM22 * ys + t.eDy);
    return RECT{x, y, SaturateToInt(x + w * t.eM11), SaturateToInt(y + h * t.eM22)};
}

// A record's bitmap in a memory DC, for the transfers that take a source DC.
struct SourceDC {
    GdiObject<HBITMAP> bitmap;
    std::unique_ptr<MemoryDC> dc;
    bool Make(const PackedDib& dib, UINT usage) {
        bitmap = GdiObject<HBITMAP>(DibSectionOf(dib, usage));
        if (!bitmap.get())
            return false;
        dc = std::make_unique<MemoryDC>(nullptr, bitmap.get());
        return true;
    }
};

// A mask bitmap of a record as a monochrome bitmap, its usage field at `at`
// and then the offsets and sizes of its header and bits; null without one.
HBITMAP MaskOf(const EmfRecord& r, std::size_t at) {
    PackedDib mask;
    std::uint32_t offBmi = r.U(at + 4), cbBmi = r.U(at + 8), offBits = r.U(at + 12),
                  cbBits = r.U(at + 16);
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits) ||
        !UnpackDib(r.p + offBmi, cbBmi, r.p + offBits, cbBits, DIB_RGB_COLORS, mask))
        return nullptr;
    HBITMAP bm = CreateBitmap(mask.Width(), mask.Height(), 1, 1, nullptr);
    if (bm && SetDIBits(nullptr, bm, 0, UINT(mask.Height()), mask.Bits(), mask.Info(),
                        DIB_RGB_COLORS) == 0) {
        DeleteObject(bm);
        bm = nullptr;
    }
    return bm;
}

} // namespace

// Source bitmaps of the transfer records: header and bits at offsets of the record.
bool DibOf(const EmfRecord& r, std::size_t at, UINT usage, PackedDib& dib) {
    std::uint32_t offBmi = r.U(at), cbBmi = r.U(at + 4), offBits = r.U(at + 8),
                  cbBits = r.U(at + 12);
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits))
        return false;
    return UnpackDib(r.p + offBmi, cbBmi, r.p + offBits, cbBits, usage, dib);
}

void EmfPlayer::StretchDib(const EmfRecord& r) {
    PackedDib dib;
    int x = r.I(24), y = r.I(28), xs = r.I(32), ys = r.I(36), ws = r.I(40), hs = r.I(44);
    UINT usage = r.U(64) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    DWORD rop = r.U(68);
    int w = r.I(72), h = r.I(76);
    if (DibOf(r, 48, usage, dib))
        StretchDIBits(FDC, x, y, w, h, xs, ys, ws, hs, dib.Bits(), dib.Info(), usage, rop);
    else if (r.U(52) == 0)
        PatBlt(FDC, x, y, w, h, rop);
}

void EmfPlayer::DibToDevice(const EmfRecord& r) {
    PackedDib dib;
    int x = r.I(24), y = r.I(28), xs = r.I(32), ys = r.I(36), ws = r.I(40), hs = r.I(44);
    UINT usage = r.U(64) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    // One to one in the reference device's pixels, whatever the mapping;
    // a band of scans shorter than the header's height fails the size
    // check and is skipped.
    if (DibOf(r, 48, usage, dib) && ws > 0 && hs > 0) {
        POINT corner[2] = {{x, y}, {}};
        LPtoDP(FDC, corner, 1);
        corner[1] = POINT{SaturateToInt(corner[0].X + double(ws) * FPlacement.eM11),
                          SaturateToInt(corner[0].Y + double(hs) * FPlacement.eM22)};
        DPtoLP(FDC, corner + 1, 1);
        StretchDIBits(FDC, x, y, corner[1].X - x, corner[1].Y - y, xs, ys, ws, hs, dib.Bits(),
                      dib.Info(), usage, SRCCOPY);
    }
}

// MaskBlt, AlphaBlend and TransparentBlt: a source DC of the record's bitmap.
void EmfPlayer::SourceBlit(std::uint32_t type, const EmfRecord& r) {
    PackedDib dib;
    int x = r.I(24), y = r.I(28), w = r.I(32), h = r.I(36);
    UINT usage = r.U(80) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    SourceDC src;
    if (!DibOf(r, 84, usage, dib) || !src.Make(dib, usage))
        return;
    bool stretched = type != EMR_MASKBLT;
    RECT s =
        SourcePixels(r, 52, r.I(44), r.I(48), stretched ? r.I(100) : w, stretched ? r.I(104) : h);
    if (type == EMR_MASKBLT) {
        GdiObject<HBITMAP> mask(MaskOf(r, 108));
        MaskBlt(FDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, mask.get(), r.I(100), r.I(104),
                r.U(40));
    } else if (type == EMR_ALPHABLEND) {
        std::uint32_t f = r.U(40);
        BLENDFUNCTION blend{BYTE(f), BYTE(f >> 8), BYTE(f >> 16), BYTE(f >> 24)};
        AlphaBlend(FDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top,
                   blend);
    } else {
        TransparentBlt(FDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, s.Right - s.Left,
                       s.Bottom - s.Top, r.U(40));
    }
}

void EmfPlayer::Plg(const EmfRecord& r) {
    PackedDib dib;
    POINT corners[3] = {{r.I(24), r.I(28)}, {r.I(32), r.I(36)}, {r.I(40), r.I(44)}};
    UINT usage = r.U(92) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    SourceDC src;
    if (!DibOf(r, 96, usage, dib) || !src.Make(dib, usage))
        return;
    RECT s = SourcePixels(r, 64, r.I(48), r.I(52), r.I(56), r.I(60));
    GdiObject<HBITMAP> mask(MaskOf(r, 120));
    PlgBlt(FDC, corners, src.dc->dc(), s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top,
           mask.get(), r.I(112), r.I(116));
}

// BitBlt and StretchBlt: a pattern operation without a source, else the
// record's bitmap stretched from the source rectangle.
void EmfPlayer::Blit(std::uint32_t type, const EmfRecord& r) {
    PackedDib dib;
    int x = r.I(24), y = r.I(28), w = r.I(32), h = r.I(36);
    DWORD rop = r.U(40);
    UINT usage = r.U(80) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    if (r.U(88) == 0) { // no source: a pattern operation
        PatBlt(FDC, x, y, w, h, rop);
        return;
    }
    if (!DibOf(r, 84, usage, dib))
        return;
    // The source rectangle is in the source's logical units: its
    // transform gives the bitmap's pixels (a scale when the source was
    // drawn at another resolution).
    XFORM src{r.F(52), r.F(56), r.F(60), r.F(64), r.F(68), r.F(72)};
    double sw = type == EMR_STRETCHBLT ? r.I(100) : w, sh = type == EMR_STRETCHBLT ? r.I(104) : h;
    double xs = r.I(44), ys = r.I(48);
    double px = src.eM11 * xs + src.eM21 * ys + src.eDx;
    double py = src.eM12 * xs + src.eM22 * ys + src.eDy;
    int xsPx = SaturateToInt(px), ysPx = SaturateToInt(py);
    int wsPx = SaturateToInt(sw * src.eM11), hsPx = SaturateToInt(sh * src.eM22);
    // The source was a DC, its rows top first; a bottom-up DIB counts its
    // source rows from the bottom.
    std::int64_t fromBottom = std::clamp<std::int64_t>(
        std::int64_t(dib.Height()) - ysPx - hsPx, -(std::int64_t(1) << 30), std::int64_t(1) << 30);
    // A mirrored layout that preserves bitmaps mirrors the image back.
    if ((FLayout & LAYOUT_RTL) && (FLayout & LAYOUT_BITMAPORIENTATIONPRESERVED)) {
        x = SaturateToInt(double(x) + w);
        w = -w;
    }
    StretchDIBits(FDC, x, y, w, h, xsPx, dib.TopDown() ? ysPx : int(fromBottom), wsPx, hsPx,
                  dib.Bits(), dib.Info(), usage, rop);
}

} // namespace metafiledetail

// WMF playback: walks the 16-bit records and replays them as GDI calls, the
// picture's window mapped onto the destination by the anisotropic mapping.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/WmfPlayer.h"

namespace metafiledetail {

void WmfPlayer::Play(std::uint16_t function, const WmfParams& a) {
    switch (function) {
    case META_SAVEDC:
        FObjects.Save();
        break;
    case META_RESTOREDC:
        FObjects.Restore(a.S(0));
        break;
    case META_SETBKMODE:
        SetBkMode(FDC, a.U(0));
        break;
    case META_SETMAPMODE:
        // The picture is placed by the anisotropic mapping; other modes would
        // move it off its destination, so only the two scalable ones apply.
        if (a.U(0) == MM_ISOTROPIC || a.U(0) == MM_ANISOTROPIC)
            SetMapMode(FDC, a.U(0));
        break;
    case META_SETROP2:
        SetROP2(FDC, a.U(0));
        break;
    case META_SETPOLYFILLMODE:
        SetPolyFillMode(FDC, a.U(0));
        break;
    case META_SETSTRETCHBLTMODE:
        SetStretchBltMode(FDC, a.U(0));
        break;
    case META_SETTEXTCHAREXTRA:
        SetTextCharacterExtra(FDC, a.S(0));
        break;
    case META_SETTEXTJUSTIFICATION:
        SetTextJustification(FDC, a.S(1), a.S(0));
        break;
    case META_SETTEXTALIGN:
        SetTextAlign(FDC, a.U(0));
        break;
    case META_SETBKCOLOR:
        SetBkColor(FDC, a.U32(0) & 0x00FFFFFFu);
        break;
    case META_SETTEXTCOLOR:
        SetTextColor(FDC, a.U32(0) & 0x00FFFFFFu);
        break;
    case META_SETWINDOWORG:
        SetWindowOrgEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_SETWINDOWEXT:
        SetWindowExtEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_OFFSETWINDOWORG:
        OffsetWindowOrgEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_SCALEWINDOWEXT:
        ScaleWindowExtEx(FDC, a.S(3), a.S(2), a.S(1), a.S(0), nullptr);
        break;
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    case META_SCALEVIEWPORTEXT:
        // The viewport is the destination rectangle; the file does not move it.
        break;
    case META_MOVETO:
        MoveToEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_LINETO:
        LineTo(FDC, a.S(1), a.S(0));
        break;
    case META_EXCLUDECLIPRECT:
        ExcludeClipRect(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_INTERSECTCLIPRECT:
        IntersectClipRect(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_OFFSETCLIPRGN:
        OffsetClipRgn(FDC, a.S(1), a.S(0));
        break;
    case META_SELECTCLIPREGION:
        if (auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION)))
            SelectClip(rgn);
        break;
    case META_FILLREGION: {
        auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION));
        auto brush = static_cast<HBRUSH>(ObjectAt(a.U(1), OBJ_BRUSH));
        if (rgn && brush)
            FillRgn(FDC, rgn, brush);
        break;
    }
    case META_FRAMEREGION: {
        auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION));
        auto brush = static_cast<HBRUSH>(ObjectAt(a.U(1), OBJ_BRUSH));
        if (rgn && brush)
            FrameRgn(FDC, rgn, brush, a.S(3), a.S(2));
        break;
    }
    case META_PAINTREGION:
    case META_INVERTREGION:
        if (auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION))) {
            if (function == META_PAINTREGION)
                PaintRgn(FDC, rgn);
            else
                InvertRgn(FDC, rgn);
        }
        break;
    case META_RECTANGLE:
        Rectangle(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ELLIPSE:
        Ellipse(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ROUNDRECT:
        RoundRect(FDC, a.S(5), a.S(4), a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        int l = a.S(7), t = a.S(6), r = a.S(5), b = a.S(4);
        int xs = a.S(3), ys = a.S(2), xe = a.S(1), ye = a.S(0);
        auto shape = function == META_ARC ? Arc : function == META_PIE ? Pie : Chord;
        // The record stores its points last to first, y before x.
        shape(FDC, l, t, r, b, xs, ys, xe, ye);
        break;
    }
    case META_SETPIXEL:
        SetPixel(FDC, a.S(3), a.S(2), a.U32(0) & 0x00FFFFFFu);
        break;
    case META_POLYGON:
    case META_POLYLINE: {
        std::vector<POINT> pts = Points(a, 1, a.U(0));
        if (pts.size() >= 2) {
            if (function == META_POLYGON)
                Polygon(FDC, pts.data(), int(pts.size()));
            else
                Polyline(FDC, pts.data(), int(pts.size()));
        }
        break;
    }
    case META_POLYPOLYGON: {
        std::size_t polys = a.U(0);
        if (1 + polys > a.Words())
            break;
        std::vector<INT> counts(polys);
        std::size_t total = 0;
        for (std::size_t i = 0; i < polys; ++i)
            total += counts[i] = a.U(1 + i);
        std::vector<POINT> pts = Points(a, 1 + polys, total);
        if (polys > 0 && pts.size() == total && total > 0)
            PolyPolygon(FDC, pts.data(), counts.data(), int(polys));
        break;
    }
    case META_TEXTOUT: {
        std::size_t count = a.U(0);
        std::size_t words = (count + 1) / 2;
        if (1 + words + 2 > a.Words())
            break;
        Text(a.S(1 + words + 1), a.S(1 + words), 0, nullptr, a.p + 2, count, a, a.Words());
        break;
    }
    case META_EXTTEXTOUT: {
        int y = a.S(0), x = a.S(1);
        std::size_t count = a.U(2);
        UINT options = a.U(3);
        std::size_t at = 4;
        RECT rect{};
        bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        if (hasRect) {
            rect = RECT{a.S(4), a.S(5), a.S(6), a.S(7)};
            at = 8;
        }
        if (2 * at + count > a.n)
            break;
        Text(x, y, options & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rect : nullptr, a.p + 2 * at,
             count, a, at + (count + 1) / 2);
        break;
    }
    case META_PATBLT:
        PatBlt(FDC, a.S(5), a.S(4), a.S(3), a.S(2), a.U32(0));
        break;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // rop, source y and x, height, width, destination y and x, bitmap
        DWORD rop = a.U32(0);
        if (!HasBitmap(function, a)) { // a pattern fill; a reserved word before the size
            PatBlt(FDC, a.S(8), a.S(7), a.S(6), a.S(5), rop);
            break;
        }
        int h = a.S(4), w = a.S(5);
        if (function == META_BITBLT)
            Bitmap16(a, rop, a.S(7), a.S(6), w, h, a.S(3), a.S(2), w, h, 8);
        else
            Dib(a, rop, a.S(7), a.S(6), w, h, a.S(3), a.S(2), w, h, 8, DIB_RGB_COLORS, true);
        break;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        // rop, source height, width, y and x, destination height, width, y and x, bitmap
        DWORD rop = a.U32(0);
        if (!HasBitmap(function, a)) {
            PatBlt(FDC, a.S(10), a.S(9), a.S(8), a.S(7), rop);
            break;
        }
        if (function == META_STRETCHBLT)
            Bitmap16(a, rop, a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), a.S(2), 10);
        else
            Dib(a, rop, a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), a.S(2), 10,
                DIB_RGB_COLORS, true);
        break;
    }
    case META_SETDIBTODEV:
        DibToDevice(a);
        break;
    case META_STRETCHDIB: {
        UINT usage = a.U(2) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        Dib(a, a.U32(0), a.S(10), a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), 11, usage,
            false);
        break;
    }
    case META_SELECTOBJECT: {
        std::size_t i = a.U(0);
        if (HGDIOBJ o = FObjects.At(i)) {
            if (GetObjectType(o) == OBJ_REGION) {
                SelectClip(static_cast<HRGN>(o));
                break;
            }
            if (GetObjectType(o) == OBJ_PAL)
                break; // palettes are selected by their own record only
            SelectObject(FDC, o);
            if (GetObjectType(o) == OBJ_FONT && i < FCharsets.size())
                FCharset = FCharsets[i];
        }
        break;
    }
    case META_DELETEOBJECT:
        Delete(a.U(0));
        break;
    case META_CREATEPENINDIRECT: {
        UINT style = a.U(0);
        HPEN pen = CreatePen(
            int(style & PS_STYLE_MASK) <= int(PS_INSIDEFRAME) ? int(style & PS_STYLE_MASK) : 0,
            a.S(1) < 0 ? -a.S(1) : a.S(1), a.U32(3) & 0x00FFFFFFu);
        Store(pen);
        break;
    }
    case META_CREATEBRUSHINDIRECT: {
        LOGBRUSH lb{a.U(0), a.U32(1) & 0x00FFFFFFu, a.U(3)};
        HBRUSH brush = nullptr;
        if (lb.lbStyle == BS_SOLID || lb.lbStyle == BS_NULL || lb.lbStyle == BS_HATCHED)
            brush = CreateBrushIndirect(&lb);
        else
            brush = CreateSolidBrush(lb.lbColor);
        Store(brush);
        break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        PackedDib dib;
        UINT usage = a.U(1) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        bool unpacked = a.n > 4 && UnpackPackedDib(a.p + 4, a.n - 4, usage, dib);
        std::size_t slot = FObjects.FirstFree();
        // Palette indexes take the colours of the palette selected now.
        StorePatternBrush(FObjects, slot, unpacked ? &dib : nullptr, usage, FDC);
        if (slot < FCharsets.size())
            FCharsets[slot] = ANSI_CHARSET;
        break;
    }
    case META_CREATEFONTINDIRECT: {
        LOGFONT lf{};
        lf.lfHeight = a.S(0);
        lf.lfWidth = a.S(1);
        lf.lfEscapement = a.S(2);
        lf.lfOrientation = a.S(3);
        lf.lfWeight = a.S(4);
        std::size_t b = 10; // byte offset of the flags
        auto byteAt = [&](std::size_t i) -> BYTE { return i < a.n ? a.p[i] : 0; };
        lf.lfItalic = byteAt(b);
        lf.lfUnderline = byteAt(b + 1);
        lf.lfStrikeOut = byteAt(b + 2);
        lf.lfCharSet = byteAt(b + 3);
        lf.lfPitchAndFamily = byteAt(b + 7);
        std::size_t nameAt = b + 8;
        std::size_t len = 0;
        while (nameAt + len < a.n && len < 32 && a.p[nameAt + len] != 0)
            ++len;
        std::u16string name =
            nameAt < a.n ? DecodeCharset(a.p + nameAt, len, lf.lfCharSet) : std::u16string();
        StoreFaceName(lf, Utf8OfUtf16(name));
        Store(CreateFontIndirect(&lf), lf.lfCharSet);
        break;
    }
    case META_CREATEREGION:
        CreateRegion(a);
        break;
    case META_CREATEPALETTE:
        Store(PaletteOf(a, 0));
        break;
    case META_SELECTPALETTE:
        if (auto pal = static_cast<HPALETTE>(ObjectAt(a.U(0), OBJ_PAL)))
            SelectPalette(FDC, pal, FALSE);
        break;
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE: {
        // The DC's palette takes the entries from `start` on.
        auto pal = static_cast<HPALETTE>(GetCurrentObject(FDC, OBJ_PAL));
        std::vector<PALETTEENTRY> entries = PaletteEntriesOf(a, 0);
        if (pal && !entries.empty()) {
            if (function == META_SETPALENTRIES)
                SetPaletteEntries(pal, a.U(0), UINT(entries.size()), entries.data());
            else
                AnimatePalette(pal, a.U(0), UINT(entries.size()), entries.data());
        }
        break;
    }
    case META_RESIZEPALETTE:
        if (auto pal = static_cast<HPALETTE>(GetCurrentObject(FDC, OBJ_PAL)))
            if (pal != GetStockObject(DEFAULT_PALETTE))
                ResizePalette(pal, std::min<UINT>(a.U(0), 1024));
        break;
    case META_CREATEPATTERNBRUSH:
        CreatePatternBrush16(a);
        break;
    default:
        break; // not supported: skipped
    }
}

void PlayWindowsMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& bounds,
                         const RECT& dest, POINT natural) {
    if (size < kWmfHeaderBytes || bounds.Right == bounds.Left || bounds.Bottom == bounds.Top ||
        dest.Right == dest.Left || dest.Bottom == dest.Top)
        return;
    std::size_t objects = Le16(data + 10);
    RECT target = DeviceRectOf(hdc, dest);
    if (natural.X <= 0 || natural.Y <= 0)
        natural = POINT{std::abs(bounds.Right - bounds.Left), std::abs(bounds.Bottom - bounds.Top)};
    WmfPlayer player(hdc, objects, natural, target);
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowOrgEx(hdc, bounds.Left, bounds.Top, nullptr);
    SetWindowExtEx(hdc, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top, nullptr);
    SetViewportOrgEx(hdc, target.Left, target.Top, nullptr);
    SetViewportExtEx(hdc, target.Right - target.Left, target.Bottom - target.Top, nullptr);
    WalkWmfRecords(data, size, [&](std::uint16_t function, const WmfParams& a) {
        player.Play(function, a);
        return true;
    });
}

} // namespace metafiledetail

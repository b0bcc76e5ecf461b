// Colour reduction of a bitmap to at most 256 colours: the fixed and
// quantized palettes, and the choice of lookup and ditherer for each mode.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/rtl/SimdLevel.h"
#include "codecs/gifimg/GifDitherLines.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"

using namespace gifconsts;

namespace {

// With `windows`, the 20 static colours take indices 0 to 19 and computed colour i lands at 20 +
// i. Exactly `colors` computed entries follow: a shorter table is padded, and a longer one loses
// its tail.
HPALETTE paletteFromColorTable(const std::vector<RGBQUAD>& table, int colors, bool windows) {
    std::vector<PALETTEENTRY> entries;
    if (windows) {
        const PALETTEENTRY* statics = StaticColors20();
        entries.assign(statics, statics + 20);
    }
    // Entries beyond the computed colours stay black; no pixel maps to them
    // except where black is itself the nearest colour.
    for (int i = 0; i < colors; ++i) {
        const RGBQUAD q = i < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(i)]
                                                             : RGBQUAD{0, 0, 0, 0};
        entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved});
    }
    return CreatePaletteFromEntries(entries);
}

} // namespace

HPALETTE CreateQuantizedPalette(TDIBReader& dib, int colors, int colorBits, bool windows) {
    if (windows) {
        // 236 computed colours and the 20 static ones make 256, the most that a one-byte pixel
        // index can tell apart.
        colors = std::min(colors, 236);
    }
    std::vector<RGBQUAD> table;
    {
        // The table is copied out inside the block, so the quantizer and its tree are gone before
        // the palette is built.
        TDIBQuantizer quantizer(colors, colorBits);
        quantizer.ProcessImage(dib);
        quantizer.GetColorTable(table);
    }
    return paletteFromColorTable(table, colors, windows);
}

// The caller owns the palette returned. The quantized modes and rmNone end in the default branch
// and give null, because a quantized palette needs the picture's pixels, which this function does
// not get.
HPALETTE CreateReductionPalette(TColorReduction colorReduction, HPALETTE customPalette) {
    std::vector<PALETTEENTRY> entries;
    switch (colorReduction) {
    case rmWindows20:
        return CreatePaletteFromEntries(StaticColors20(), 20);
    case rmWindows256: {
        HDC dc = GetDC(nullptr);
        HPALETTE p = CreateHalftonePalette(dc);
        // The screen's device context is given back before the handle is checked, so it is not
        // held whatever the check does.
        ReleaseDC(nullptr, dc);
        return CheckGDIHandle(p);
    }
    case rmWindowsGray:
        // PC_NOCOLLAPSE asks GDI to give the entry its own place when the palette is realized, not
        // to fold it onto a matching system colour.
        for (int v : {0, 128, 192, 255}) {
            entries.push_back(PALETTEENTRY{BYTE(v), BYTE(v), BYTE(v), PC_NOCOLLAPSE});
        }
        break;
    case rmMonochrome:
        entries.push_back(PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE});
        entries.push_back(PALETTEENTRY{255, 255, 255, PC_NOCOLLAPSE});
        break;
    case rmGrayScale:
        for (int v = 0; v < 256; ++v) {
            entries.push_back(PALETTEENTRY{BYTE(v), BYTE(v), BYTE(v), PC_NOCOLLAPSE});
        }
        break;
    case rmNetscape:
        return CreateWebPalette();
    case rmPalette: {
        // Without a buffer GetPaletteEntries gives the number of entries. A missing palette counts
        // as 0, so it ends in the same error as an empty one.
        const UINT n = customPalette ? GetPaletteEntries(customPalette, 0, 0, nullptr) : 0;
        if (n == 0) {
            RaiseGIFError(sInvalidPalette);
        }
        // A palette of more than 256 entries keeps just its first 256.
        entries.resize(std::min<UINT>(n, 256));
        if (GetPaletteEntries(customPalette, 0, static_cast<UINT>(entries.size()),
                              entries.data()) == 0) {
            RaiseGIFError(sInvalidPalette);
        }
        break;
    }
    default:
        return nullptr;
    }
    return CreatePaletteFromEntries(entries);
}

// The first three classes set their colour count themselves (2, 256 and 216) without looking at
// the palette, so it must be the one made for the same mode. reduceRows casts by the same cases: a
// change here needs the matching change there.
std::unique_ptr<TColorLookup> CreateColorLookup(HPALETTE palette, TColorReduction colorReduction) {
    switch (colorReduction) {
    case rmMonochrome:
        return std::make_unique<TMonochromeLookup>(palette);
    case rmGrayScale:
        return std::make_unique<TGrayScaleLookup>(palette);
    case rmNetscape:
        return std::make_unique<TNetscapeColorLookup>(palette);
    default:
        return std::make_unique<TSlowColorLookup>(palette);
    }
}

// The engine keeps the plain lookup pointer, so the lookup must outlive it. A mode outside the
// enumeration gives null, which ReduceBitmapColors tests for.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMode ditherMode, int width,
                                              TColorLookup* lookup) {
    switch (ditherMode) {
    case dmNearest:
        return std::make_unique<TDitherEngine>(width, lookup);
    case dmFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case dmStucki:
        return std::make_unique<TStuckiDitherer>(width, lookup);
    case dmSierra:
        return std::make_unique<TSierraDitherer>(width, lookup);
    case dmJaJuNI:
        return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case dmSteveArche:
        return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case dmBurkes:
        return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

namespace {

// The row loop for one ditherer and one lookup class: no virtual call per pixel.
template <class D, class L>
void reduceRowsWith(D& ditherer, L& lookup, TDIBReader& reader, TDIBWriter& writer, int h) {
    ditherer.D::Reset();
    for (int y = 0; y < h; ++y) {
        gifdetail::ditherLine(ditherer, lookup,
                              static_cast<const std::uint8_t*>(reader.ScanLine(y)),
                              static_cast<std::uint8_t*>(writer.ScanLine(y)));
        ditherer.D::NextLine();
    }
}

template <class L>
void reduceRowsFor(TDitherEngine& ditherer, TDitherMode mode, L& lookup, TDIBReader& reader,
                   TDIBWriter& writer, int h) {
    switch (mode) {
    case dmNearest:
        reduceRowsWith(ditherer, lookup, reader, writer, h);
        return;
    case dmFloydSteinberg:
        reduceRowsWith(static_cast<TFloydSteinbergDitherer&>(ditherer), lookup, reader, writer, h);
        return;
    default: // the filters over several rows share one engine
        reduceRowsWith(static_cast<TMultiRowDitherer&>(ditherer), lookup, reader, writer, h);
        return;
    }
}

// Chooses the loop once per call, from the modes that made the ditherer and
// the lookup (CreateDitherer, CreateColorLookup).
void reduceRows(TDitherEngine& ditherer, TDitherMode mode, TColorLookup& lookup,
                TColorReduction reduction, TDIBReader& reader, TDIBWriter& writer, int h) {
    switch (reduction) {
    case rmMonochrome:
        reduceRowsFor(ditherer, mode, static_cast<TMonochromeLookup&>(lookup), reader, writer, h);
        return;
    case rmGrayScale:
        reduceRowsFor(ditherer, mode, static_cast<TGrayScaleLookup&>(lookup), reader, writer, h);
        return;
    case rmNetscape:
        reduceRowsFor(ditherer, mode, static_cast<TNetscapeColorLookup&>(lookup), reader, writer,
                      h);
        return;
    default:
        reduceRowsFor(ditherer, mode, static_cast<TSlowColorLookup&>(lookup), reader, writer, h);
        return;
    }
}

} // namespace

TBitmap* ReduceBitmapColors(TBitmap* bitmap, TColorReduction colorReduction, TDitherMode ditherMode,
                            int reductionBits, HPALETTE customPalette) {
    auto result = std::make_unique<TBitmap>();
    if (colorReduction == rmNone) {
        result->Assign(bitmap);
        result->SetPixelFormat(pf24bit);
        return result.release();
    }
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    if (std::int64_t(w) * h > LargeBitmapPixels) {
        result->SetPixelFormat(pf1bit);
    }
    TDIBReader reader(bitmap, pf24bit);
    GdiObject<HPALETTE> palette;
    if (colorReduction == rmQuantize || colorReduction == rmQuantizeWindows) {
        palette.reset(CreateQuantizedPalette(reader, 1 << std::clamp(reductionBits, 1, 8), 6,
                                             colorReduction == rmQuantizeWindows));
    } else if (colorReduction == rmQuantizeRefined) {
        palette.reset(CreateRefinedPalette(reader, 1 << std::clamp(reductionBits, 1, 8)));
    } else {
        palette.reset(CreateReductionPalette(colorReduction, customPalette));
    }
    std::unique_ptr<TColorLookup> lookup = CreateColorLookup(palette.get(), colorReduction);
    if (lookup->Colors() == 0 || w <= 0 || h <= 0) {
        return result.release();
    }
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(ditherMode, w, lookup.get());
    if (!ditherer) {
        return result.release();
    }
    if (colorReduction == rmQuantizeRefined) {
        // The refined colours lie close together wherever the picture's do,
        // so the errors worth spreading are small: larger ones, and the whole
        // of each, mostly add noise.
        ditherer->SetErrorLimit(RefinedErrorLimitA, RefinedErrorLimitB, RefinedErrorGain);
    }
    {
        TDIBWriter writer(result.get(), pf8bit, w, h, palette.get());
        reduceRows(*ditherer, ditherMode, *lookup, colorReduction, reader, writer, h);
    }
    return result.release();
}

// Frames made from other graphics: bitmaps of 1, 4 and 8 bits with their own
// colours, deeper ones through colour reduction or their exact colours, and
// transparency from a bitmap's mask, an icon's mask or a metafile's unpainted
// area.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"

using namespace gifconsts;
using gifdetail::lenientMessage;
using gifdetail::LenientRule;

namespace {

// Pixels at these depths are already colour table indexes and can be taken over without colour
// reduction.
bool isIndexedDepth(TPixelFormat format) {
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

// The depth a bitmap's pixels are taken at: a device bitmap of 1, 4 or 8
// bits per pixel counts as that depth.
TPixelFormat importDepth(TBitmap* bitmap) {
    TPixelFormat format = bitmap->PixelFormat();
    if (format == pfDevice) {
        BITMAP info{};
        // If the query fails or reports another depth, pfDevice is returned and ImportBitmap sends
        // the bitmap through colour reduction.
        if (GetObject(bitmap->Handle(), sizeof info, &info) != 0) {
            switch (info.bmBitsPixel) {
            case 1:
                return pf1bit;
            case 4:
                return pf4bit;
            case 8:
                return pf8bit;
            default:
                break;
            }
        }
    }
    return format;
}

// A 24-bit copy of a monochrome mask handle that stays with its owner:
// white where the mask has 1 (transparent), black where it has 0.
std::unique_ptr<TBitmap> copyOfMask(HBITMAP mask, int width, int height) {
    auto copy = std::make_unique<TBitmap>();
    copy->SetPixelFormat(pf24bit);
    copy->SetSize(width, height);
    MemoryDC source(nullptr, mask);
    HDC dest = copy->Canvas()->Handle();
    // When GDI copies a monochrome bitmap to a colour one, 0 bits take the destination's text
    // colour and 1 bits its background colour. Both are set for the copy and put back afterwards.
    const COLORREF oldText = SetTextColor(dest, RGB(0, 0, 0));
    const COLORREF oldBack = SetBkColor(dest, RGB(255, 255, 255));
    BitBlt(dest, 0, 0, width, height, source.dc(), 0, 0, SRCCOPY);
    SetTextColor(dest, oldText);
    SetBkColor(dest, oldBack);
    return copy;
}

// An icon's mask as its platform would give it: white where the chosen
// entry is fully transparent.
std::unique_ptr<TBitmap> maskOfIcon(TIcon& icon) {
    TBitmap* entry = icon.EntryBitmap();
    if (!entry || entry->Empty()) {
        return nullptr;
    }
    const int w = entry->Width();
    const int h = entry->Height();
    auto mask = std::make_unique<TBitmap>();
    mask->SetPixelFormat(pf24bit);
    mask->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        const auto* src = static_cast<const std::uint8_t*>(entry->ScanLine(y));
        auto* dst = static_cast<std::uint8_t*>(mask->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The fourth byte of each 32-bit pixel is its alpha. An alpha of 0 gives white; 1
            // already counts as opaque and gives black.
            const std::uint8_t v = src[4 * x + 3] == 0 ? 255 : 0;
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
        }
    }
    return mask;
}

// A metafile drawn over white and over black, combined with exclusive-or:
// what it paints comes out black (opaque), the untouched background white.
std::unique_ptr<TBitmap> maskOfMetafile(TMetafile& metafile) {
    auto drawOver = [&metafile](TColor background) {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(metafile.Width(), metafile.Height());
        TCanvas* canvas = bmp->Canvas();
        canvas->Brush()->SetColor(background);
        canvas->Brush()->SetStyle(bsSolid);
        canvas->FillRect(canvas->ClipRect());
        canvas->Draw(0, 0, &metafile);
        return bmp;
    };
    auto white = drawOver(clWhite);
    auto black = drawOver(clBlack);
    // A pixel painted red is the same in both copies and cancels to black, while an untouched one
    // gives white xor black, which is white. A pixel blended with its background differs between
    // the copies, so it does not come out black and counts as transparent.
    BitBlt(white->Canvas()->Handle(), 0, 0, white->Width(), white->Height(),
           black->Canvas()->Handle(), 0, 0, SRCINVERT);
    return white;
}

// A bitmap whose fourth byte is alpha (with colours premultiplied by it).
bool hasAlphaChannel(TBitmap* bitmap) {
    return bitmap->PixelFormat() == pf32bit && bitmap->AlphaFormat() != afIgnored;
}

// An alpha bitmap as a frame can hold it: the straight colours of the pixels
// of at least half alpha on 24 bits, and a mask that is white where the rest
// lie. Those pixels take a colour the opaque ones have, so that they add
// none to the picture's colours.
struct AlphaSplit {
    std::unique_ptr<TBitmap> Opaque;
    std::unique_ptr<TBitmap> Mask;
    bool AnyTransparent = false;
};

AlphaSplit splitAlpha(TBitmap* source) {
    const int w = source->Width();
    const int h = source->Height();
    AlphaSplit out;
    out.Opaque = std::make_unique<TBitmap>();
    out.Opaque->SetPixelFormat(pf24bit);
    out.Opaque->SetSize(w, h);
    out.Mask = std::make_unique<TBitmap>();
    out.Mask->SetPixelFormat(pf24bit);
    out.Mask->SetSize(w, h);
    std::array<std::uint8_t, 3> fill{0, 0, 0};
    bool haveFill = false;
    for (int y = 0; y < h && !haveFill; ++y) {
        const auto* src = static_cast<const std::uint8_t*>(source->ScanLine(y));
        for (int x = 0; x < w; ++x, src += 4) {
            if (src[3] >= 128) {
                for (int c = 0; c < 3; ++c) {
                    fill[c] = static_cast<std::uint8_t>(
                        std::min(255, (src[c] * 255 + src[3] / 2) / src[3]));
                }
                haveFill = true;
                break;
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        const auto* src = static_cast<const std::uint8_t*>(source->ScanLine(y));
        auto* opaque = static_cast<std::uint8_t*>(out.Opaque->ScanLine(y));
        auto* mask = static_cast<std::uint8_t*>(out.Mask->ScanLine(y));
        for (int x = 0; x < w; ++x, src += 4, opaque += 3, mask += 3) {
            const int a = src[3];
            const bool transparent = a < 128;
            out.AnyTransparent = out.AnyTransparent || transparent;
            for (int c = 0; c < 3; ++c) {
                opaque[c] =
                    transparent
                        ? fill[static_cast<std::size_t>(c)]
                        : static_cast<std::uint8_t>(std::min(255, (src[c] * 255 + a / 2) / a));
                mask[c] = transparent ? 255 : 0;
            }
        }
    }
    return out;
}

// Whether the bitmap has at most `limit` colours.
bool fitsColors(TBitmap* source, std::size_t limit) {
    TBitmap copy;
    copy.Assign(source);
    copy.SetPixelFormat(pf24bit);
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t last = 0xFFFFFFFFu;
    for (int y = 0; y < copy.Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(copy.ScanLine(y));
        for (int x = 0; x < copy.Width(); ++x, p += 3) {
            const std::uint32_t color = p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
            if (color != last) {
                last = color;
                seen.insert(color);
                if (seen.size() > limit) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

void DrawGraphicToBitmap(TBitmap* bitmap, TGraphic* graphic) {
    bitmap->SetHeight(graphic->Height());
    bitmap->SetWidth(graphic->Width());
    bitmap->SetPixelFormat(pf24bit);
    bitmap->Canvas()->Draw(0, 0, graphic);
}

// ---------------------------------------------------------------- bitmaps

void TGIFFrame::ImportBitmap(TBitmap* source) {
    if (!source->Empty() && hasAlphaChannel(source)) {
        // Pixels under half alpha become one transparent index.
        AlphaSplit split = splitAlpha(source);
        ImportBitmap(split.Opaque.get());
        if (split.AnyTransparent) {
            freeOneIndex();
            AddMaskFromBitmap(split.Mask.get());
        }
        return;
    }
    Clear();
    if (source->Empty()) {
        return;
    }
    ApplyBounds(Left(), Top(), source->Width(), source->Height());
    TPixelFormat depth = importDepth(source);
    if (isIndexedDepth(depth)) {
        FBitmap = std::make_unique<TBitmap>();
        FBitmap->Assign(source);
    } else {
        TColorReduction reduction = FImage ? FImage->ColorReduction() : DefaultColorReduction;
        const TDitherMode dither = FImage ? FImage->DitherMode() : DefaultDitherMode;
        const int bits = FImage ? FImage->ReductionBits() : DefaultReductionBits;
        // A picture with no more colours than the quantizer would give it
        // keeps exactly its own (the quantizer's cells would merge near ones).
        if (reduction == rmQuantize && fitsColors(source, std::size_t(1) << bits)) {
            reduction = rmNone;
        }
        HPALETTE custom = reduction == rmPalette ? source->Palette() : nullptr;
        FBitmap.reset(ReduceBitmapColors(source, reduction, dither, bits, custom));
        depth = FBitmap->PixelFormat();
    }
    AllocatePixels();
    auto report = [this](TProgressStage stage, std::uint8_t percent, bool redraw) {
        if (FImage) {
            FImage->Progress(this, stage, percent, redraw, TRect{}, sProgressConverting);
        }
    };
    report(psStarting, 0, false);
    try {
        if (!isIndexedDepth(depth)) {
            depth = pf24bit;
        }
        {
            TDIBReader reader(FBitmap.get(), depth);
            ImportBitmapPixels(reader);
        }
        if (source->Transparent()) {
            const TColor transparent = ColorToRGB(source->TransparentColor());
            if (isIndexedDepth(importDepth(source))) {
                const int index = FColorMap->IndexOf(transparent);
                if (index >= 0) {
                    makeTransparent(static_cast<std::uint8_t>(index));
                }
            } else {
                auto mask = copyOfMask(source->MaskHandle(), source->Width(), source->Height());
                AddMaskFromBitmap(mask.get());
                if (Transparent()) {
                    ActiveColorMap()->SetColorAt(FGCE->TransparentColorIndex(), transparent);
                }
            }
        }
    } catch (...) {
        report(psEnding, 0, false);
        throw;
    }
    report(psEnding, 100, FImage && FImage->PaletteModified());
}

void TGIFFrame::ImportBitmapPixels(TDIB& dib) {
    TBitmap* bitmap = dib.Bitmap();
    const int w = Width();
    const int h = Height();
    const TPixelFormat format = dib.PixelFormat();
    if (format == pf8bit) {
        if (bitmap->HandleType() == bmDDB) {
            FColorMap->ImportPalette(bitmap->Palette());
        } else {
            FColorMap->ImportDIBColors(bitmap->Canvas()->Handle());
        }
    } else if (format != pf24bit) {
        FColorMap->ImportPalette(bitmap->Palette());
    }
    // The 24-bit path: the colours seen last, searched from the last hit
    // backwards; colours go into the table as the bytes lie (blue first,
    // so red and blue exchanged) and are turned round at the end.
    struct CacheSlot {
        TColor Color;
        std::uint8_t Index;
        bool Used;
    };
    std::array<CacheSlot, 8> cache{};
    int current = 0;
    for (int y = 0; y < h; ++y) {
        if (y % 32 == 0 && FImage) {
            FImage->Progress(this, psRunning,
                             static_cast<std::uint8_t>(std::lround(double(y) * 100.0 / h)), false,
                             TRect{}, sProgressConverting);
        }
        const auto* src = static_cast<const std::uint8_t*>(dib.ScanLine(y));
        std::uint8_t* dst = RowAt(y);
        switch (format) {
        case pf8bit:
            std::copy(src, src + w, dst);
            break;
        case pf4bit:
            for (int x = 0; x < w; ++x) {
                const std::uint8_t b = src[x >> 1];
                dst[x] = (x & 1) ? (b & 0x0F) : (b >> 4);
            }
            break;
        case pf1bit:
            for (int x = 0; x < w; ++x) {
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            }
            break;
        default:
            for (int x = 0; x < w; ++x, src += 3) {
                const TColor swapped =
                    TColor(src[0]) | (TColor(src[1]) << 8) | (TColor(src[2]) << 16);
                int slot = current;
                bool hit = false;
                for (int visited = 0; visited < 8 && cache[slot].Used; ++visited) {
                    if (cache[slot].Color == swapped) {
                        hit = true;
                        break;
                    }
                    slot = (slot + 7) % 8;
                }
                if (hit) {
                    current = slot;
                } else {
                    current = (current + 1) % 8;
                    cache[current] = CacheSlot{
                        swapped, static_cast<std::uint8_t>(FColorMap->AddUnique(swapped)), true};
                }
                dst[x] = cache[current].Index;
            }
            break;
        }
    }
    if (format == pf24bit) {
        TGIFColor* colors = FColorMap->Data();
        for (int i = 0; i < FColorMap->Count(); ++i) {
            std::swap(colors[i].Red, colors[i].Blue);
        }
        FColorMap->Changed();
    } else if (FColorMap->Count() < 256) {
        // Values beyond the bitmap's colour table are repaired to 0.
        const int count = FColorMap->Count();
        bool repaired = false;
        for (int i = 0; i < FDataSize; ++i) {
            if (FData[static_cast<std::size_t>(i)] >= count) {
                FData[static_cast<std::size_t>(i)] = 0;
                repaired = true;
            }
        }
        if (repaired) {
            ReportWarning(gsWarning, lenientMessage(LenientRule::ImportedIndexBeyondTable));
        }
    }
}

// A full table gives up its least used colour to the nearest other one, so
// that a mask can add its transparent colour.
void TGIFFrame::freeOneIndex() {
    const int count = FColorMap->Count();
    if (count < 256 || FDataSize == 0) {
        return;
    }
    std::array<std::uint64_t, 256> uses{};
    for (int i = 0; i < FDataSize; ++i) {
        ++uses[FData[static_cast<std::size_t>(i)]];
    }
    const int least = static_cast<int>(std::min_element(uses.begin(), uses.end()) - uses.begin());
    const TGIFColor gone = FColorMap->Data()[least];
    int nearest = least == 0 ? 1 : 0;
    int best = INT_MAX;
    for (int k = 0; k < count; ++k) {
        const TGIFColor c = FColorMap->Data()[k];
        const int d = (c.Red - gone.Red) * (c.Red - gone.Red) +
                      (c.Green - gone.Green) * (c.Green - gone.Green) +
                      (c.Blue - gone.Blue) * (c.Blue - gone.Blue);
        if (k != least && d < best) {
            best = d;
            nearest = k;
        }
    }
    std::array<std::uint8_t, 256> map{};
    for (int k = 0; k < 256; ++k) {
        const int to = k == least ? nearest : k;
        map[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(to > least ? to - 1 : to);
    }
    for (int i = 0; i < FDataSize; ++i) {
        FData[static_cast<std::size_t>(i)] = map[FData[static_cast<std::size_t>(i)]];
    }
    FColorMap->Delete(least);
    ReleaseBitmap();
}

void TGIFFrame::makeTransparent(std::uint8_t index) {
    // An existing control extension is reused so its other settings survive; a new one is attached
    // to the frame through its constructor.
    TGIFGraphicControlExtension* gce = FGCE ? FGCE : new TGIFGraphicControlExtension(this);
    gce->StoreTransparentColorIndex(index);
    gce->SetTransparent(true);
}

void TGIFFrame::AddMaskFromBitmap(TBitmap* mask) {
    // Runs before the count is tested, so entries it removes can make room for the transparent
    // one.
    FColorMap->Optimize();
    // An index is one byte, so a table of 256 has no number left for transparency. The frame then
    // stays opaque, as it does with an empty table.
    if (FColorMap->Count() == 0 || FColorMap->Count() >= 256) {
        return;
    }
    // Takes an entry of its own through Add instead of AddUnique, so opaque pixels of the same
    // colour do not turn transparent with it.
    const int t = FColorMap->Add(FallbackTransparentColor);
    // Read at 24 bits, so a mask of any depth counts black as opaque and
    // anything else as transparent.
    TDIBReader reader(mask, pf24bit);
    // The mask may differ in size from the frame; just the shared area is read, and pixels beyond
    // it keep their colours.
    const int w = std::min(Width(), mask->Width());
    const int h = std::min(Height(), mask->Height());
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const auto* m = static_cast<const std::uint8_t*>(reader.ScanLine(y));
        std::uint8_t* dst = RowAt(y);
        for (int x = 0; x < w; ++x, m += 3) {
            if (m[0] | m[1] | m[2]) {
                dst[x] = static_cast<std::uint8_t>(t);
                any = true;
            }
        }
    }
    if (any) {
        makeTransparent(static_cast<std::uint8_t>(t));
        // A cached bitmap still shows the indexes from before the mask was applied.
        ReleaseBitmap();
    } else {
        // No pixel uses the reserved entry, so it is taken out again.
        FColorMap->Delete(t);
    }
}

// ---------------------------------------------------------------- other graphics

void TGIFFrame::ImportGraphic(TGraphic* graphic) {
    Clear();
    if (graphic->Empty()) {
        return;
    }
    auto* icon = dynamic_cast<TIcon*>(graphic);
    auto* metafile = dynamic_cast<TMetafile*>(graphic);
    {
        TBitmap bitmap;
        if (icon || metafile) {
            try {
                // Icons and metafiles are drawn first and assigned if drawing fails; other
                // graphics try the same two ways in the opposite order.
                DrawGraphicToBitmap(&bitmap, graphic);
            } catch (const Exception&) {
                bitmap.Assign(graphic);
            }
        } else {
            try {
                bitmap.Assign(graphic);
            } catch (const Exception&) {
                DrawGraphicToBitmap(&bitmap, graphic);
            }
        }
        ImportBitmap(&bitmap);
    }
    std::unique_ptr<TBitmap> mask;
    if (icon) {
        mask = maskOfIcon(*icon);
    } else if (metafile) {
        mask = maskOfMetafile(*metafile);
    }
    // Null for graphics that are neither icon nor metafile, and for an icon without a usable
    // entry.
    if (mask) {
        AddMaskFromBitmap(mask.get());
    }
}

// Draws a picture through its own class and reduces it to thumbnail size; a
// PNG is reduced row by row as it is decoded, without holding it whole.
#include "thumbnails/ThumbnailMaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "codecs/gifimg/GIFImg.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "thumbnails/BoxReducer.h"
#include "thumbnails/PngRowFeeder.h"

namespace {

// `graphic` drawn into a 24-bit bitmap of `width` x `height` filled with `background`.
std::unique_ptr<TBitmap> drawnOn(TGraphic& graphic, int width, int height, TColor background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(background);
    canvas->FillRect(Rect(0, 0, width, height));
    canvas->StretchDraw(Rect(0, 0, width, height), &graphic);
    return bitmap;
}

bool mayShowThrough(TGraphic& graphic) {
    return graphic.Transparent() || graphic.SupportsPartialTransparency();
}

// Feeds the reducer the rows of the picture drawn at `width` x `height`. A
// picture that may leave pixels uncovered is drawn on black and on white:
// the black drawing is its premultiplied colour, and how far the two differ
// is what shows through, so the alpha comes out whatever the class.
bool feedDrawn(TGraphic& graphic, int width, int height, BoxReducer& reducer) {
    std::unique_ptr<TBitmap> onBlack = drawnOn(graphic, width, height, clBlack);
    std::unique_ptr<TBitmap> onWhite =
        mayShowThrough(graphic) ? drawnOn(graphic, width, height, clWhite) : nullptr;
    if (!onWhite) {
        for (int y = 0; y < height; ++y)
            reducer.AddRow(static_cast<const std::uint8_t*>(onBlack->ScanLine(y)));
        return true;
    }
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        const auto* black = static_cast<const std::uint8_t*>(onBlack->ScanLine(y));
        const auto* white = static_cast<const std::uint8_t*>(onWhite->ScanLine(y));
        std::uint8_t* out = row.data();
        for (int x = 0; x < width; ++x, black += 3, white += 3, out += 4) {
            const int alpha = 255 - std::clamp(int(white[1]) - int(black[1]), 0, 255);
            out[0] = std::uint8_t(std::min<int>(black[0], alpha));
            out[1] = std::uint8_t(std::min<int>(black[1], alpha));
            out[2] = std::uint8_t(std::min<int>(black[2], alpha));
            out[3] = std::uint8_t(alpha);
            opaque = opaque && alpha == 255;
        }
        reducer.AddRow(row.data());
    }
    return opaque;
}

// A decoded PNG's planes, for images loaded whole (interlaced ones, and
// pictures given as loaded).
bool feedPngPlanes(TPngImage& png, BoxReducer& reducer) {
    PngRowFeeder feeder(png, reducer);
    for (int y = 0; y < png.Height(); ++y)
        feeder.Row(png.BitmapRow(y), png.AlphaRow(y));
    return feeder.Opaque();
}

// A bitmap's own rows, without a copy drawn first: 24-bit, or 32-bit with
// premultiplied alpha or none; other kinds are drawn.
bool bitmapRowsUsable(const TBitmap& bitmap) {
    return bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pf32bit;
}

bool feedBitmapRows(TBitmap& bitmap, BoxReducer& reducer) {
    const int width = bitmap.Width();
    const bool withAlpha = bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat() != afIgnored;
    std::vector<std::uint8_t> row(
        bitmap.PixelFormat() == pf32bit && !withAlpha ? std::size_t(width) * 3 : 0);
    bool opaque = true;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* line = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        if (withAlpha) {
            for (int x = 0; x < width; ++x)
                opaque = opaque && line[4 * x + 3] == 255;
        } else if (!row.empty()) {
            for (int x = 0; x < width; ++x) // the fourth byte means nothing
                std::memcpy(&row[std::size_t(x) * 3], line + 4 * x, 3);
            line = row.data();
        }
        reducer.AddRow(line);
    }
    return opaque;
}

// The icon's chosen entry, already premultiplied with its mask or alpha.
bool feedIconEntry(TIcon& icon, BoxReducer& reducer) {
    TBitmap* entry = icon.EntryBitmap();
    bool opaque = true;
    for (int y = 0; y < entry->Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(entry->ScanLine(y));
        for (int x = 0; x < entry->Width(); ++x)
            opaque = opaque && row[4 * x + 3] == 255;
        reducer.AddRow(row);
    }
    return opaque;
}

// The largest reduction of 1/2, 1/4, 1/8 that still covers the thumbnail.
TJPEGScale jpegScaleFor(int width, int height, int fitWidth, int fitHeight) {
    const TJPEGScale scales[] = {jsEighth, jsQuarter, jsHalf};
    const int divisors[] = {8, 4, 2};
    for (int i = 0; i < 3; ++i) {
        const int d = divisors[i];
        if ((width + d - 1) / d >= fitWidth && (height + d - 1) / d >= fitHeight)
            return scales[i];
    }
    return jsFullSize;
}

// The fitted thumbnail of a picture drawn at `drawWidth` x `drawHeight`, its
// pixels all clear.
void clearThumbnail(ThumbnailPixels& result, int drawWidth, int drawHeight) {
    // A reduced decode may come out a pixel short of the fitted size.
    result.Width = std::min(result.Width, drawWidth);
    result.Height = std::min(result.Height, drawHeight);
    CheckPixelAllocation(std::uint64_t(drawWidth) * std::uint64_t(drawHeight) * 4);
    result.Bgra.assign(std::size_t(result.Width) * std::size_t(result.Height) * 4, 0);
}

// Reduces a PNG's rows as the decoder makes them, so that the image is never
// held whole; formats the feeder does not handle, and interlaced images, are
// left to the planes.
class ThumbnailRowSink : public PngRowSink {
public:
    explicit ThumbnailRowSink(int size) : FSize(size) {}

    bool TakeRows(TPngImage& png) override {
        if (!PngRowFeeder::Handles(png))
            return false;
        const int width = png.Width(), height = png.Height();
        FResult.SourceWidth = width;
        FResult.SourceHeight = height;
        FitThumbnail(width, height, FSize, false, FResult.Width, FResult.Height);
        clearThumbnail(FResult, width, height);
        FReducer =
            std::make_unique<BoxReducer>(width, height, FResult.Width, FResult.Height,
                                         PngRowFeeder::ChannelsFor(png), FResult.Bgra.data());
        FFeeder = std::make_unique<PngRowFeeder>(png, *FReducer);
        return true;
    }

    void Row(std::uint32_t y, const std::uint8_t* bitmap, const std::uint8_t*,
             const std::uint8_t* alpha) override {
        FFeeder->Row(bitmap, alpha);
        FRows = y + 1;
    }

    // Whether the rows of the loaded `png` came here and still stand for it.
    bool Took(TPngImage& png) const { return FFeeder && FFeeder->StandsFor(png); }

    bool TookAny() const { return FFeeder != nullptr; }

    // Rows the data did not reach are blank, as they stay in the planes.
    ThumbnailPixels Finish() {
        const auto width = std::size_t(FResult.SourceWidth);
        std::vector<std::uint8_t> blank(std::max<std::size_t>(width * 3, 4), 0);
        for (int y = FRows; y < FResult.SourceHeight; ++y)
            FFeeder->Row(blank.data(), blank.data());
        FResult.Opaque = FFeeder->Opaque();
        return std::move(FResult);
    }

private:
    int FSize;
    ThumbnailPixels FResult;
    std::unique_ptr<BoxReducer> FReducer;
    std::unique_ptr<PngRowFeeder> FFeeder;
    int FRows = 0;
};

std::string extensionOf(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

ThumbnailPixels pngThumbnail(const std::string& path, int size) {
    TPngImage png;
    ThumbnailRowSink sink(size);
    png.SetRowSink(&sink);
    png.LoadFromFile(path);
    png.SetRowSink(nullptr);
    if (sink.Took(png))
        return sink.Finish();
    // Rows that went to the sink left the planes blank: decoded again into them.
    if (sink.TookAny())
        png.LoadFromFile(path);
    return MakeThumbnail(png, size);
}

} // namespace

void FitThumbnail(int width, int height, int size, bool enlarge, int& fitWidth, int& fitHeight) {
    if (!enlarge && width <= size && height <= size) {
        fitWidth = width;
        fitHeight = height;
        return;
    }
    if (width >= height) {
        fitWidth = size;
        fitHeight = std::max(1, int(std::lround(double(height) * size / width)));
    } else {
        fitHeight = size;
        fitWidth = std::max(1, int(std::lround(double(width) * size / height)));
    }
}

ThumbnailPixels MakeThumbnail(const std::string& path, int size) {
    if (GetFileFormats().FindExt(extensionOf(path)) == TPngImage::ClassInfo())
        return pngThumbnail(path, size);
    TPicture picture;
    picture.LoadFromFile(path);
    return MakeThumbnail(*picture.Graphic(), size);
}

ThumbnailPixels MakeThumbnail(TGraphic& graphic, int size) {
    ThumbnailPixels result;
    if (graphic.Empty() || graphic.Width() <= 0 || graphic.Height() <= 0)
        throw EInvalidGraphic("画像が空です");
    const bool vector = graphic.InheritsFrom(TMetafile::ClassInfo());
    auto* icon = dynamic_cast<TIcon*>(&graphic);
    auto* png = dynamic_cast<TPngImage*>(&graphic);
    TBitmap* bitmap = dynamic_cast<TBitmap*>(&graphic);
    if (auto* tiff = dynamic_cast<TWICImage*>(&graphic))
        bitmap = tiff->Bitmap();
    result.SourceWidth = graphic.Width();
    result.SourceHeight = graphic.Height();
    FitThumbnail(result.SourceWidth, result.SourceHeight, size, vector, result.Width,
                 result.Height);
    // As the viewer shows them: transparency off except where the class keeps
    // its own; a GIF still, at its first frame.
    if (!vector && !icon)
        graphic.SetTransparent(false);
    if (auto* gif = dynamic_cast<TGIFImage*>(&graphic))
        gif->SetAnimate(false);
    int drawWidth = result.SourceWidth, drawHeight = result.SourceHeight;
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic)) {
        jpeg->SetScale(jpegScaleFor(drawWidth, drawHeight, result.Width, result.Height));
        drawWidth = jpeg->Width();
        drawHeight = jpeg->Height();
    } else if (vector) {
        drawWidth = result.Width;
        drawHeight = result.Height;
    } else if (icon) {
        drawWidth = icon->EntryBitmap()->Width();
        drawHeight = icon->EntryBitmap()->Height();
    }
    clearThumbnail(result, drawWidth, drawHeight);
    auto reducer = [&](int channels) {
        return BoxReducer(drawWidth, drawHeight, result.Width, result.Height, channels,
                          result.Bgra.data());
    };
    if (icon) {
        BoxReducer r = reducer(4);
        result.Opaque = feedIconEntry(*icon, r);
    } else if (png && PngRowFeeder::Handles(*png)) {
        BoxReducer r = reducer(PngRowFeeder::ChannelsFor(*png));
        result.Opaque = feedPngPlanes(*png, r);
    } else if (bitmap && bitmapRowsUsable(*bitmap) && !bitmap->Transparent()) {
        const bool withAlpha =
            bitmap->PixelFormat() == pf32bit && bitmap->AlphaFormat() != afIgnored;
        BoxReducer r = reducer(withAlpha ? 4 : 3);
        result.Opaque = feedBitmapRows(*bitmap, r);
    } else {
        BoxReducer r = reducer(mayShowThrough(graphic) ? 4 : 3);
        result.Opaque = feedDrawn(graphic, drawWidth, drawHeight, r);
    }
    return result;
}

std::unique_ptr<TPngImage> ThumbnailPng(const ThumbnailPixels& thumbnail, const TextKeys& keys) {
    std::unique_ptr<TPngImage> png = TPngImage::CreateBlank(
        thumbnail.Opaque ? COLOR_RGB : COLOR_RGBALPHA, 8, thumbnail.Width, thumbnail.Height);
    // A thumbnail is small and read soon: quick compression beats a few bytes less.
    png->SetCompressionLevel(3);
    for (int y = 0; y < thumbnail.Height; ++y) {
        const std::uint8_t* from =
            thumbnail.Bgra.data() + std::size_t(y) * std::size_t(thumbnail.Width) * 4;
        std::uint8_t* bgr = png->BitmapRow(y);
        std::uint8_t* alpha = thumbnail.Opaque ? nullptr : png->AlphaRow(y);
        for (int x = 0; x < thumbnail.Width; ++x, from += 4, bgr += 3) {
            const unsigned a = from[3];
            for (int c = 0; c < 3; ++c)
                bgr[c] = a == 255 ? from[c]
                         : a == 0 ? 0
                                  : std::uint8_t(std::min(255u, (from[c] * 255u + a / 2) / a));
            if (alpha)
                alpha[x] = std::uint8_t(a);
        }
    }
    // The keys go before the image data: some readers stop looking there.
    for (const auto& [key, value] : keys)
        png->AddtEXt(key, value);
    TPNGList* chunks = png->Chunks();
    std::vector<TChunk*> texts;
    for (std::uint32_t i = 0; i < chunks->Count(); ++i)
        if (dynamic_cast<TChunktEXt*>(chunks->Item(i)))
            texts.push_back(chunks->Item(i));
    std::uint32_t position = 1; // after IHDR
    for (TChunk* text : texts) {
        chunks->RemoveItem(text);
        chunks->InsertItem(text, position++);
    }
    return png;
}

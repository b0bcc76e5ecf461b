#include "tools/pictor-tool/Codecs.h"

#include "codecs/gifimg/GIFImg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"

#include <cstdint>

// Frames read with an image descriptor or made with pixels: blocks after the
// last picture (a trailing comment) make a frame of their own in the image,
// and no reader counts it.
int FrameCount(TGraphic* graphic) {
    auto* gif = dynamic_cast<TGIFImage*>(graphic);
    if (!gif)
        return -1;
    int frames = 0;
    for (int i = 0; i < gif->Images()->Count(); ++i)
        frames +=
            gif->Images()->FrameAt(i)->Empty() && !gif->Images()->FrameAt(i)->HasImageDescriptor()
                ? 0
                : 1;
    return frames;
}

void PrepareForSaving(TGraphic* graphic) {
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        gif->ExtendTablesToPixels();
}

void SetGifPalette(TGraphic& target, GifPalette palette) {
    if (auto* gif = dynamic_cast<TGIFImage*>(&target))
        gif->SetColorReduction(palette == GifPalette::Best ? rmQuantizeRefined
                                                           : DefaultColorReduction);
}

// A GIF's own Transparent is a drawing setting, on by default; what the file
// has is a frame with a transparent colour.
bool HoldsTransparency(TGraphic* graphic) {
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        return gif->IsTransparent();
    return graphic->Transparent();
}

void CopyBitmapAlpha(TBitmap& bitmap, TGraphic& target) {
    auto* png = dynamic_cast<TPngImage*>(&target);
    // Equal sizes keep the loops below inside the rows of both images.
    if (!png || bitmap.PixelFormat() != pf32bit || bitmap.AlphaFormat() == afIgnored ||
        png->Width() != bitmap.Width() || png->Height() != bitmap.Height())
        return;
    // The alpha rows written below need the channel to exist first.
    png->CreateAlpha();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* from = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        std::uint8_t* alpha = png->AlphaRow(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            alpha[x] = from[4 * x + 3];
    }
}

std::unique_ptr<TBitmap> StraightBitmapOfPng(TGraphic& source) {
    auto* png = dynamic_cast<TPngImage*>(&source);
    if (!png || !png->HasHeader())
        return nullptr;
    const std::uint8_t type = png->Header()->ColorType();
    if (type != 4 && type != 6)
        return nullptr;
    const int width = png->Width(), height = png->Height();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(width, height);
    bitmap->SetAlphaFormat(afDefined);
    // Grey and alpha rows hold one byte of grey a pixel, colour rows blue, green, red.
    const int step = type == 4 ? 1 : 3;
    const int green = type == 4 ? 0 : 1, red = type == 4 ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* colors = png->BitmapRow(y);
        const std::uint8_t* alpha = png->AlphaRow(y);
        auto* out = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x, colors += step, out += 4) {
            out[0] = colors[0];
            out[1] = colors[green];
            out[2] = colors[red];
            out[3] = alpha[x];
        }
    }
    return bitmap;
}

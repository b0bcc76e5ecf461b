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

// A GIF's own Transparent is a drawing setting, on by default; what the file
// has is a frame with a transparent colour.
bool HoldsTransparency(TGraphic* graphic) {
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        return gif->IsTransparent();
    return graphic->Transparent();
}

void CopyBitmapAlpha(TBitmap& bitmap, TGraphic& target) {
    auto* png = dynamic_cast<TPngImage*>(&target);
    if (!png || bitmap.PixelFormat() != pf32bit || bitmap.AlphaFormat() == afIgnored ||
        png->Width() != bitmap.Width() || png->Height() != bitmap.Height())
        return;
    png->CreateAlpha();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* from = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        std::uint8_t* alpha = png->AlphaRow(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            alpha[x] = from[4 * x + 3];
    }
}

/*
 * Reaches the GIF and PNG classes by dynamic_cast, so that callers can pass any graphic without
 * testing its class first.
 */
#include "tools/pictor-tool/Codecs.h"

#include "codecs/gifimg/GIFImg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"

#include <cstdint>

int FrameCount(TGraphic* graphic) {
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        return gif->Images()->Count();
    return 0;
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

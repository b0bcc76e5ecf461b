// Drawing fixtures: a 24-bit canvas of one colour, and reading its pixels back.
#pragma once

#include <memory>

#include "graphics/Bitmap.h"

namespace pngtest {

inline std::unique_ptr<TBitmap> surface(int w, int h, TColor fill) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    bmp->Canvas()->Brush()->SetColor(fill);
    bmp->Canvas()->FillRect(TRect{0, 0, w, h});
    return bmp;
}

inline TColor at(TBitmap& b, int x, int y) {
    return b.Canvas()->Pixels(x, y);
}

} // namespace pngtest

// Rows of 32-bit pixels between straight and premultiplied alpha.
#include "graphics/BitmapPrivate.h"

#include <algorithm>

namespace bitmapdetail {

void premultiplyBgraRow(std::uint8_t* row, int n) {
    for (int x = 0; x < n; ++x, row += 4) {
        const unsigned a = row[3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            row[c] = static_cast<std::uint8_t>((row[c] * a + 127) / 255);
    }
}

void unpremultiplyBgraRow(const std::uint8_t* src, std::uint8_t* dst, int n) {
    for (int x = 0; x < n; ++x, src += 4, dst += 4) {
        const unsigned a = src[3];
        if (a == 255 || a == 0) {
            for (int c = 0; c < 3; ++c)
                dst[c] = a == 0 ? 0 : src[c];
        } else {
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<std::uint8_t>(std::min(255u, (src[c] * 255u + a / 2) / a));
        }
        dst[3] = static_cast<std::uint8_t>(a);
    }
}

} // namespace bitmapdetail

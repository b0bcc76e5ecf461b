// Writes samples/animated.gif with our own import and writer: eight frames
// of a ball going round, each made from a 24-bit bitmap with its exact
// colours, delay 7 (84 ms at 12 ms a unit), looping for ever.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "codecs/gifimg/GIFImg.h"

namespace {

std::unique_ptr<TBitmap> ballFrame(int size, int step, int steps) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(size, size);
    const double angle = 2 * M_PI * step / steps;
    const double cx = size / 2.0 + size * 0.3 * std::cos(angle);
    const double cy = size / 2.0 + size * 0.3 * std::sin(angle);
    for (int y = 0; y < size; ++y) {
        auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Night blue, an orange rim and a yellow ball (blue, green, red bytes).
            const std::uint8_t* c = d < 5.0   ? (const std::uint8_t*)"\x28\xBE\xFA"
                                    : d < 7.0 ? (const std::uint8_t*)"\x14\x5A\xC8"
                                              : (const std::uint8_t*)"\x40\x20\x18";
            std::copy(c, c + 3, row + 3 * x);
        }
    }
    return bmp;
}

} // namespace

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "samples/animated.gif";
    const int size = 48;
    const int steps = 8;
    TGIFImage image;
    image.SetColorReduction(rmNone);
    for (int i = 0; i < steps; ++i) {
        auto bmp = ballFrame(size, i, steps);
        TGIFFrame* frame = image.Add(bmp.get());
        if (i == 0) {
            (new TGIFAppExtNSLoop(frame))->SetLoops(0);
        }
        auto* gce = new TGIFGraphicControlExtension(frame);
        gce->SetDelay(7);
        gce->SetDisposal(dmNoDisposal);
    }
    try {
        image.SaveToFile(out);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// palette_psnr REF OUT...: the PSNR of each OUT against REF, in dB, one a line.
// Every file is decoded by the codecs and drawn on an opaque 24-bit bitmap;
// the squared errors of red, green and blue over all pixels make one mean,
// so the figure is the same measure whoever wrote OUT.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "codecs/Codecs.h"
#include "graphics/Graphics.h"

namespace {

std::unique_ptr<TBitmap> pixelsOf(const char* file) {
    TPicture picture;
    picture.LoadFromFile(file);
    TGraphic* g = picture.Graphic();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(g->Width(), g->Height());
    bitmap->Canvas()->Draw(0, 0, g);
    return bitmap;
}

double psnr(TBitmap& a, TBitmap& b) {
    const int w = a.Width(), h = a.Height();
    double squares = 0;
    for (int y = 0; y < h; ++y) {
        const auto* p = static_cast<const std::uint8_t*>(a.ScanLine(y));
        const auto* q = static_cast<const std::uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < 3 * w; ++x) {
            const double d = double(p[x]) - double(q[x]);
            squares += d * d;
        }
    }
    const double mse = squares / (3.0 * w * h);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: palette_psnr REF OUT...\n");
        return 2;
    }
    StartCodecs();
    int code = 0;
    try {
        std::unique_ptr<TBitmap> ref = pixelsOf(argv[1]);
        for (int i = 2; i < argc; ++i) {
            std::unique_ptr<TBitmap> out = pixelsOf(argv[i]);
            if (out->Width() != ref->Width() || out->Height() != ref->Height()) {
                std::fprintf(stderr, "%s: not the size of %s\n", argv[i], argv[1]);
                code = 1;
                continue;
            }
            std::printf("%.3f\n", psnr(*ref, *out));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    EndCodecs();
    return code;
}

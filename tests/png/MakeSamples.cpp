// Writes the images our own encoder makes for the repository: the alpha sample
// (samples/png-alpha.png) and the fuzz seeds (fuzz/png/seeds/).
// Usage: png_make_samples <repo root>
#include <cmath>
#include <cstdio>
#include <string>

#include "codecs/pngimage/pngimage.h"

namespace {

void save(TPngImage& png, const std::string& path) {
    png.SaveToFile(path);
    std::printf("wrote %s\n", path.c_str());
}

// A soft disc over a colour ramp: every alpha level from 0 to 255 appears.
void alphaSample(const std::string& path) {
    auto png = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            png->WritePixel(
                x, y,
                TColor(RGB(std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(255 - x * 2))));
            double d = std::hypot(x - 31.5, y - 31.5) / 32.0;
            png->AlphaRow(y)[x] = std::uint8_t(d >= 1 ? 0 : std::lround(255 * (1 - d * d)));
        }
    png->AddtEXt("Software", "Pictor");
    save(*png, path);
}

void seeds(const std::string& dir) {
    auto grey = TPngImage::CreateBlank(COLOR_GRAYSCALE, 1, 9, 3);
    for (int x = 0; x < 9; x += 2)
        grey->WritePixel(x, 1, clWhite);
    save(*grey, dir + "/grey1.png");

    auto pal = TPngImage::CreateBlank(COLOR_PALETTE, 4, 7, 5);
    pal->WritePixel(3, 2, TColor(RGB(255, 0, 0)));
    pal->CreateAlpha();
    pal->Chunks()->Find<TChunktRNS>()->PaletteValues[1] = 128;
    save(*pal, dir + "/palette4-trns.png");

    auto rgba = TPngImage::CreateBlank(COLOR_RGBALPHA, 16, 11, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            rgba->WritePixel(x, y, TColor(RGB(std::uint8_t(x * 20), std::uint8_t(y * 30), 77)));
            rgba->AlphaRow(y)[x] = std::uint8_t(x * y * 3);
        }
    rgba->SetInterlaceMethod(imAdam7);
    rgba->SetFilters({pfNone, pfSub, pfUp, pfAverage, pfPaeth});
    save(*rgba, dir + "/rgba16-adam7.png");

    auto ga = TPngImage::CreateBlank(COLOR_GRAYSCALEALPHA, 8, 5, 5);
    ga->AddzTXt("Comment", "compressed text");
    ga->PixelInformation()->SetPPUnitX(2835);
    ga->PixelInformation()->SetPPUnitY(2835);
    auto* time = static_cast<TChunktIME*>(ga->Chunks()->Add(TChunktIME::ClassInfo()));
    time->SetYear(2026);
    time->SetMonth(12);
    time->SetDay(21);
    ga->Chunks()->Add(TChunkgAMA::ClassInfo());
    static_cast<TChunkgAMA*>(ga->Chunks()->Find<TChunkgAMA>())->SetGamma(100000);
    save(*ga, dir + "/grey-alpha-metadata.png");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: png_make_samples <repo root>\n");
        return 2;
    }
    PngImageInitialize();
    std::string root = argv[1];
    alphaSample(root + "/samples/png-alpha.png");
    seeds(root + "/fuzz/png/seeds");
    PngImageFinalize();
    return 0;
}

// Helpers shared by the graphics tests.
#include "TestGraphics.h"

#include <fstream>
#include <random>

// Gives the test graphics their class information and implements the temporary folder, pixel
// reading and byte writers that the fixtures rely on.
RTL_IMPLEMENT_CLASS(TTestGraphic, TGraphic)
RTL_IMPLEMENT_CLASS(TTestDerivedGraphic, TTestGraphic)
RTL_IMPLEMENT_CLASS(TOtherTestGraphic, TTestGraphic)

TempDir::TempDir() {
    std::random_device rd;
    fPath = std::filesystem::temp_directory_path() / ("pictor-graphics-" + std::to_string(rd()));
    std::filesystem::create_directories(fPath);
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // must not escape a destructor.
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
}

std::string TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = file(name);
    // Lets the name contain subfolders that do not exist yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream closes on return, so the caller can open the complete file at once.
    return path;
}

std::vector<std::uint32_t> bitmapPixels(TBitmap& bitmap) {
    std::vector<std::uint32_t> pixels;
    TCanvas* canvas = bitmap.Canvas();
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = canvas->Pixels(x, y);
            pixels.push_back(rgb(ColorRed(c), ColorGreen(c), ColorBlue(c)));
        }
    return pixels;
}

std::vector<std::uint8_t> streamBytes(TMemoryStream& stream) {
    const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
    return std::vector<std::uint8_t>(p, p + stream.Size());
}

// Bits above the lowest 16 are dropped: 0x12345 is written as 45 23.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// The full command EMF played: every panel draws. With
// PICTOR_FULL_COMMAND_DIR set the file and our rendering are written
// there, and a reference rendering of it found there as
// full-command.emf.bmp is compared panel by panel (printed, not asserted:
// the reference is a second opinion).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FullCommandEmf.h"
#include "ImageCompare.h"
#include "graphics/Canvas.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBackground = 0xF0F0F0;

// One panel cut out of a picture.
void Crop(TBitmap& from, int x, int y, TBitmap& out) {
    out.SetPixelFormat(pf24bit);
    out.SetSize(kFullCommandPanelSize, kFullCommandPanelSize);
    for (int j = 0; j < kFullCommandPanelSize; ++j) {
        const auto* src = static_cast<const std::uint8_t*>(from.ScanLine(y + j)) + 3 * x;
        auto* dst = static_cast<std::uint8_t*>(out.ScanLine(j));
        std::copy(src, src + 3 * kFullCommandPanelSize, dst);
    }
}

TEST(FullCommandEmf, EveryPanelDraws) {
    std::vector<FullCommandPanel> panels;
    Bytes file = FullCommandEmf(panels);
    const int w = kFullCommandPanelSize * kFullCommandColumns,
              h = kFullCommandPanelSize * kFullCommandRows;
    TMetafile m;
    LoadMetafile(m, file);
    ASSERT_EQ(m.Width(), w);
    ASSERT_EQ(m.Height(), h);
    TBitmap ours;
    Render(m, ours, w, h, Rect(0, 0, w, h), TColor(kBackground));
    for (const FullCommandPanel& p : panels) {
        int ink = 0;
        for (int y = p.y; y < p.y + kFullCommandPanelSize; ++y)
            for (int x = p.x; x < p.x + kFullCommandPanelSize; ++x)
                ink += RgbAt(ours, x, y) != kBackground;
        EXPECT_GT(ink, 100) << p.name;
    }
    // The layout panel's drawing is mirrored away from where it was drawn.
    const int row = kFullCommandPanelSize * (kFullCommandRows - 1);
    EXPECT_EQ(RgbAt(ours, 30, row + 30), kBackground);
    EXPECT_EQ(RgbAt(ours, w - 30, row + 30), 0x00C864u);

    const char* dir = std::getenv("PICTOR_FULL_COMMAND_DIR");
    if (!dir)
        return;
    fs::path out(dir);
    std::ofstream(out / "full-command.emf", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ours.SaveToFile((out / "ours.bmp").string());
    fs::path refPath = out / "full-command.emf.bmp";
    if (!fs::exists(refPath))
        return;
    TBitmap loaded;
    loaded.LoadFromFile(refPath.string());
    TBitmap reference;
    reference.SetPixelFormat(pf24bit);
    reference.SetSize(w, h);
    reference.Canvas()->Draw(0, 0, &loaded);
    double total = 0;
    for (const FullCommandPanel& p : panels) {
        TBitmap a, b;
        Crop(ours, p.x, p.y, a);
        Crop(reference, p.x, p.y, b);
        double share = UnexplainedShare(a, b);
        total += share;
        std::printf("%-24s %6.2f %%\n", p.name.c_str(), 100 * share);
    }
    std::printf("whole picture %6.2f %%, panel mean %6.2f %%\n",
                100 * UnexplainedShare(ours, reference), 100 * total / double(panels.size()));
}

} // namespace

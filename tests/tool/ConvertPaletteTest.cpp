// convert --palette: best reaches the GIF's reduction (a closer picture than
// the default's), default is the same file as no option, and a transparent
// source keeps its transparency either way.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "codecs/Codecs.h"
#include "codecs/gifimg/GIFImg.h"
#include "graphics/Graphics.h"
#include "tests/tool/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

class ConvertPalette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartCodecs(); }
    static void TearDownTestSuite() { EndCodecs(); }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictor-convert-palette-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string sample(const char* name) const {
        return std::string("'") + PICTOR_SOURCE_DIR + "/samples/" + name + "'";
    }
    fs::path dir;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<TBitmap> drawn(const fs::path& file) {
    TPicture picture;
    picture.LoadFromFile(file.string());
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(picture.Width(), picture.Height());
    bitmap->Canvas()->Draw(0, 0, picture.Graphic());
    return bitmap;
}

double psnr(TBitmap& a, TBitmap& b) {
    double squares = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(a.ScanLine(y));
        const auto* q = static_cast<const std::uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < 3 * a.Width(); ++x)
            squares += (double(p[x]) - q[x]) * (double(p[x]) - q[x]);
    }
    return 10 * std::log10(255.0 * 255.0 * 3 * a.Width() * a.Height() / squares);
}

} // namespace

TEST_F(ConvertPalette, BestComesCloserToAPhotoAndDefaultIsNoOption) {
    for (const char* args : {"convert %s plain.gif", "convert --palette default %s default.gif",
                             "convert %s best.gif --palette best", "convert %s ref.bmp"}) {
        std::string command = args;
        command.replace(command.find("%s"), 2, sample("sunset.jpg"));
        const ToolResult r = RunTool(command, dir);
        ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
    }
    EXPECT_EQ(contents(dir / "default.gif"), contents(dir / "plain.gif"));
    auto ref = drawn(dir / "ref.bmp");
    auto plain = drawn(dir / "plain.gif");
    auto best = drawn(dir / "best.gif");
    ASSERT_EQ(best->Width(), ref->Width());
    ASSERT_EQ(best->Height(), ref->Height());
    const double before = psnr(*ref, *plain), after = psnr(*ref, *best);
    EXPECT_GT(after, before + 5) << after << " dB against " << before;
}

TEST_F(ConvertPalette, ATransparentSourceStaysTransparent) {
    const ToolResult r =
        RunTool("convert --palette best " + sample("png-alpha.png") + " o.gif", dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TGIFImage gif;
    gif.LoadFromFile((dir / "o.gif").string());
    EXPECT_TRUE(gif.IsTransparent());
}

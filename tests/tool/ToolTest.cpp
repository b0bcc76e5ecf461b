// pictor-tool as scripts use it: exit codes, the viewer's message texts, and
// render writing exactly the pixels of the source.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base/rtl/AllocationLimit.h"
#include "codecs/Codecs.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "tests/tool/OversizedJpeg.h"
#include "tests/tool/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

using Result = ToolResult;

Result runTool(const std::string& args, const fs::path& dir) {
    return RunTool(args, dir);
}

class Tool : public ::testing::Test {
protected:
    // The tests load images in their own process, so the codecs must be started here as well as in
    // the tool.
    static void SetUpTestSuite() { StartCodecs(); }
    static void TearDownTestSuite() { EndCodecs(); }
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("pictor-tool-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Tool, RenderOfTheSampleWritesTheSamePixels) {
    std::string sample = std::string(PICTOR_SOURCE_DIR) + "/samples/sample.bmp";
    Result r = runTool("render '" + sample + "' out.bmp", dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TBitmap a, b;
    a.LoadFromFile(sample);
    b.LoadFromFile((dir / "out.bmp").string());
    // Equal sizes are asserted first because the loop below takes its row count and row length
    // from the first bitmap alone.
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    // Both are brought to three bytes a pixel, so rows compare whatever depth the files use.
    // Comparing Width * 3 bytes leaves out any padding at the row's end.
    a.SetPixelFormat(pf24bit);
    b.SetPixelFormat(pf24bit);
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(
            0, std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3))
            << "row " << y;
}

TEST_F(Tool, FailuresPrintTheViewersMessageAndExitOne) {
    Result missing = runTool("render missing.bmp o.bmp", dir);
    EXPECT_EQ(missing.exitCode, 1);
    // The message carries the full path. canonical resolves links in the temporary directory, so
    // that the text matches the folder the tool sees as its own.
    EXPECT_EQ(missing.err, "ファイル " + (fs::canonical(dir) / "missing.bmp").string() +
                               " は開けません。 No such file or directory \n");

    // This file does not exist either, yet the message is about the extension, so the extension is
    // judged before the file is opened.
    Result unknown = runTool("info picture.xyz", dir);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "拡張子 .xyz の画像形式は処理できません.\n");

    Result noExtension = runTool("info picture", dir);
    EXPECT_EQ(noExtension.err, "拡張子 . の画像形式は処理できません.\n");
}

TEST_F(Tool, UsageErrorsExitTwo) {
    for (const char* args : {"", "render onlyone", "bench x.bmp --repeat 0", "frobnicate a b"}) {
        Result r = runTool(args, dir);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("\nusage: pictor-tool info FILE\n"), std::string::npos) << args;
    }
}

TEST_F(Tool, HelpPrintsTheUsageOnStandardOutput) {
    for (const char* args : {"--help", "-h"}) {
        Result r = runTool(args, dir);
        EXPECT_EQ(r.exitCode, 0) << args;
        EXPECT_EQ(r.out.rfind("usage: pictor-tool info FILE\n", 0), 0u) << args;
        EXPECT_NE(r.out.find("pictor-tool convert IN OUT [--palette default|best]\n"),
                  std::string::npos)
            << args;
        EXPECT_EQ(r.err, "") << args;
    }
}

TEST_F(Tool, ARefusedImageNamesTheLimit) {
    WriteOversizedJpeg(dir / "huge.jpg");
    Result r = runTool("render huge.jpg out.bmp", dir);
    EXPECT_EQ(r.exitCode, 1);
    // The refused amount is 20000 rows of 60000 bytes, three for each of 20000 pixels:
    // 1,200,000,000 bytes.
    EXPECT_EQ(r.err, PixelAllocationRefusedMessage(std::uint64_t{20000} * 60000) + "\n");
    // A refused image must not leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
}

// outClass is the class of the graphic that results from loading the written file again.
struct ConvertCase {
    const char* in; // in samples/
    const char* out;
    const char* outClass;
};

// Pairs the formats' own Assign refuses go through a bitmap.
const ConvertCase convertCases[] = {
    {"sunset.jpg", "o.png", "TPngImage"}, {"png-alpha.png", "o.jpg", "TJPEGImage"},
    {"sample.gif", "o.png", "TPngImage"}, {"sample.gif", "o.jpg", "TJPEGImage"},
    {"sample.bmp", "o.png", "TPngImage"}, {"png-alpha.png", "o.bmp", "TBitmap"},
};

TEST_F(Tool, ConvertBetweenAnyTwoFormatsWithAWriter) {
    for (const ConvertCase& c : convertCases) {
        const std::string in = std::string(PICTOR_SOURCE_DIR) + "/samples/" + c.in;
        Result r = runTool("convert '" + in + "' " + c.out, dir);
        ASSERT_EQ(r.exitCode, 0) << c.in << " " << c.out << ": " << r.err;
        TPicture source, converted;
        source.LoadFromFile(in);
        converted.LoadFromFile((dir / c.out).string());
        EXPECT_STREQ(converted.Graphic()->ClassName(), c.outClass) << c.out;
        // Only the dimensions are compared, since JPEG is lossy and its pixels would not match the
        // source.
        EXPECT_EQ(converted.Width(), source.Width()) << c.in << " " << c.out;
        EXPECT_EQ(converted.Height(), source.Height()) << c.in << " " << c.out;
    }
}

// GIF89a, 2 x 1, two colours (red, green), colour 1 transparent; pixels 0, 1.
const std::uint8_t kTransparentGif[] = {
    'G',  'I',  'F',  '8',  '9',  'a', 2, 0, 1, 0, 0x80, 0, 0, // screen, global table of 2
    0xFF, 0,    0,    0,    0xFF, 0,                           // red, green
    0x21, 0xF9, 4,    0x01, 0,    0,   1, 0,                   // control: transparent index 1
    0x2C, 0,    0,    0,    0,    2,   0, 1, 0, 0,             // image 2 x 1 at 0, 0
    2,    2,    0x44, 0x0A, 0,                                 // LZW: clear, 0, 1, end
    0x3B};

TEST_F(Tool, ConvertKeepsTransparencyThroughTheBitmap) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool opens it.
    std::ofstream(dir / "t.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(kTransparentGif), sizeof kTransparentGif);
    Result r = runTool("convert t.gif t.png", dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TPngImage png;
    png.LoadFromFile((dir / "t.png").string());
    ASSERT_EQ(png.Width(), 2);
    // A null row means there is no alpha data, and the next lines would dereference it, so the
    // test must stop here.
    ASSERT_NE(png.AlphaRow(0), nullptr);
    // The first pixel has colour 0 and must stay opaque; the second has the transparent colour 1
    // and must come out with alpha 0.
    EXPECT_EQ(png.AlphaRow(0)[0], 255);
    EXPECT_EQ(png.AlphaRow(0)[1], 0);
    EXPECT_EQ(png.ReadPixel(0, 0), RGBToColor(0xFF, 0, 0));
}

TEST_F(Tool, ConvertToAFormatWithoutAWriterSaysSo) {
    const std::string in = std::string(PICTOR_SOURCE_DIR) + "/samples/png-alpha.png";
    for (const char* out : {"o.ico", "o.wmf"}) {
        Result r = runTool("convert '" + in + "' " + out, dir);
        EXPECT_EQ(r.exitCode, 1) << out;
        // substr(2) drops the "o." in front, so "o.ico" leaves "ico".
        EXPECT_EQ(r.err, "拡張子 ." + std::string(out).substr(2) +
                             " の画像形式は書き出しに対応していません.\n");
        EXPECT_FALSE(fs::exists(dir / out));
    }
}

TEST_F(Tool, InfoAndConvertThroughTheRegistry) {
    std::string sample = std::string(PICTOR_SOURCE_DIR) + "/samples/sample.bmp";
    Result info = runTool("info '" + sample + "'", dir);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "class=TBitmap\nwidth=96\nheight=64\ntransparent=false\n");

    // This copy is the input of the bench run below, so a failure has to end the test.
    ASSERT_EQ(runTool("convert '" + sample + "' copy.bmp", dir).exitCode, 0);
    Result bench = runTool("bench copy.bmp --repeat 3", dir);
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    // Timings differ from run to run, so only their labels are looked for.
    EXPECT_NE(bench.out.find("load median_ms="), std::string::npos);
    EXPECT_NE(bench.out.find("draw median_ms="), std::string::npos);
    EXPECT_NE(bench.out.find("megapixels_per_s="), std::string::npos);
}

} // namespace

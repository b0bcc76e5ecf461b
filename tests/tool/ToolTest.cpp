// pictor-tool as scripts use it: exit codes, the viewer's message texts, and
// render writing exactly the pixels of the source.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/Graphics.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the tool in `dir` with the C locale; arguments are quoted for the shell.
Result runTool(const std::string& args, const fs::path& dir) {
    fs::path errFile = dir / "stderr.txt";
    std::string cmd = "cd '" + dir.string() + "' && LC_ALL=C '" PICTOR_TOOL "' " + args + " 2>'" +
                      errFile.string() + "'";
    Result r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* e = std::fopen(errFile.c_str(), "rb");
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), e))
        r.err.append(buf.data(), n);
    std::fclose(e);
    return r;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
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
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    a.SetPixelFormat(pf24bit);
    b.SetPixelFormat(pf24bit);
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3))
            << "row " << y;
}

TEST_F(Tool, FailuresPrintTheViewersMessageAndExitOne) {
    Result missing = runTool("render missing.bmp o.bmp", dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "ファイル " + (fs::canonical(dir) / "missing.bmp").string() +
                               " は開けません。 No such file or directory \n");

    Result unknown = runTool("info picture.xyz", dir);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "拡張子 .xyz の画像形式は処理できません.\n");

    Result noExtension = runTool("info picture", dir);
    EXPECT_EQ(noExtension.err, "拡張子 . の画像形式は処理できません.\n");
}

TEST_F(Tool, UsageErrorsExitTwo) {
    for (const char* args : {"", "render onlyone", "bench x.bmp --repeat 0", "frobnicate a b"})
        EXPECT_EQ(runTool(args, dir).exitCode, 2) << args;
}

TEST_F(Tool, InfoAndConvertThroughTheRegistry) {
    std::string sample = std::string(PICTOR_SOURCE_DIR) + "/samples/sample.bmp";
    Result info = runTool("info '" + sample + "'", dir);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "class=TBitmap\nwidth=96\nheight=64\ntransparent=false\n");

    ASSERT_EQ(runTool("convert '" + sample + "' copy.bmp", dir).exitCode, 0);
    Result bench = runTool("bench copy.bmp --repeat 3", dir);
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    EXPECT_NE(bench.out.find("load median_ms="), std::string::npos);
    EXPECT_NE(bench.out.find("draw median_ms="), std::string::npos);
    EXPECT_NE(bench.out.find("megapixels_per_s="), std::string::npos);
}

} // namespace

// pictor-tool on GIFs: info reports what the file has (its transparency,
// its frames with a picture), convert and optimize write a GIF whose pixels
// lie beyond its colour table, and optimize never writes more bytes than it
// read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/gif/GifBuilder.h"

using namespace giftest;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GifTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictor-gif-tool-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    }
    // The exit code; standard output in `out`.
    int tool(const std::string& args, std::string& out) {
        const std::string cmd =
            "cd '" + dir.string() + "' && '" PICTOR_TOOL "' " + args + " > out.txt 2> err.txt";
        const int status = std::system(cmd.c_str());
        out = readFile(dir / "out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir;
};

// Pixels 1 and 3 in a frame of a 2-colour table: it draws, index 3 black.
Bytes strayIndexGif() {
    GifBuilder b;
    b.header(2, 1, {{255, 0, 0}, {255, 255, 255}}).descriptor(0, 0, 2, 1, {}, false);
    return b.codes(2, {{4, 3}, {1, 3}, {3, 3}, {5, 3}}).trailer().bytes();
}

} // namespace

TEST_F(GifTool, InfoReportsTheTransparencyAndTheFramesTheFileHas) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* transparent;
        const char* frames;
    };
    GifBuilder opaque;
    opaque.header(1, 1, grayRamp(2)).image(0, 0, 1, 1, {1}).image(0, 0, 1, 1, {0}).comment("end");
    GifBuilder transparent;
    transparent.header(1, 1, grayRamp(2)).image(0, 0, 1, 1, {1}).gce(0).image(0, 0, 1, 1, {0});
    // A picture whose data cannot be decoded (code size 13) is still one.
    GifBuilder undecoded;
    undecoded.header(1, 1, grayRamp(2)).gce(-1, 5).descriptor(0, 0, 1, 1, {}, false);
    undecoded.raw({13, 1, 0, 0});
    for (const Case& c : {Case{"opaque.gif", opaque.trailer().bytes(), "false", "2"},
                          Case{"transparent.gif", transparent.trailer().bytes(), "true", "2"},
                          Case{"undecoded.gif", undecoded.trailer().bytes(), "false", "1"}}) {
        write(c.name, c.bytes);
        std::string out;
        ASSERT_EQ(tool(std::string("info ") + c.name, out), 0) << c.name;
        EXPECT_NE(out.find(std::string("transparent=") + c.transparent + "\n"), std::string::npos)
            << c.name << ": " << out;
        EXPECT_NE(out.find(std::string("frames=") + c.frames + "\n"), std::string::npos)
            << c.name << ": " << out;
    }
}

TEST_F(GifTool, PixelsBeyondTheTableAreWrittenAndALargerResultKeepsTheInput) {
    const Bytes stray = strayIndexGif();
    write("stray.gif", stray);
    std::string out;
    // Converted, the table grows to the pixels; drawn, it shows the same.
    ASSERT_EQ(tool("convert stray.gif converted.gif", out), 0);
    ASSERT_EQ(tool("render stray.gif before.bmp", out), 0);
    ASSERT_EQ(tool("render converted.gif after.bmp", out), 0);
    EXPECT_EQ(readFile(dir / "before.bmp"), readFile(dir / "after.bmp"));
    // Optimized, it would grow by the table's two entries: the input's bytes
    // stay, and both sizes are reported.
    ASSERT_EQ(tool("optimize stray.gif optimized.gif", out), 0);
    EXPECT_EQ(readFile(dir / "optimized.gif"), std::string(stray.begin(), stray.end()));
    EXPECT_NE(out.find(std::to_string(stray.size()) + " バイト"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(stray.size() + 6) + " バイト"), std::string::npos) << out;
    // Written over itself, the input stays whole.
    ASSERT_EQ(tool("optimize stray.gif stray.gif", out), 0);
    EXPECT_EQ(readFile(dir / "stray.gif"), std::string(stray.begin(), stray.end()));
}

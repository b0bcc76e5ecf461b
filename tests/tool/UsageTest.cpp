// pictor-tool's command line: what a usage error says before the usage, the
// help and the version, and file-system failures named like the others.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/tool/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

class ToolCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictor-tool-usage-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

struct UsageCase {
    const char* args;
    const char* reason; // the first line on standard error
};

const UsageCase kUsageCases[] = {
    {"", "no command given"},
    {"frobnicate x", "unknown command 'frobnicate'"},
    {"--bogus", "unknown option '--bogus'"},
    {"info", "info: FILE is missing"},
    {"info a.png b.png", "info: unexpected argument 'b.png'"},
    {"render a.png", "render: OUT is missing"},
    {"convert a.png b.png c.png", "convert: unexpected argument 'c.png'"},
    {"convert --palette best a.png b.png",
     "convert: --palette is for a GIF, and OUT 'b.png' is not one"},
    {"convert a.png b.gif --palette fast", "--palette takes default or best, not 'fast'"},
    {"convert a.png b.gif --palette", "--palette needs default or best after it"},
    {"convert a.png b.gif --colours 16", "convert: unknown option '--colours'"},
    {"bench F.png --repeat abc", "--repeat needs a positive whole number, not 'abc'"},
    {"bench F.png --repeat -5", "--repeat needs a positive whole number, not '-5'"},
    {"bench F.png --repeat 0", "--repeat needs a positive whole number, not '0'"},
    {"bench F.png --repeat 2x", "--repeat needs a positive whole number, not '2x'"},
    {"bench F.png --repeat 100001", "--repeat allows at most 100000, not 100001"},
    {"bench F.png --repeat", "--repeat needs a positive whole number after it"},
    {"bench F.png --fast", "bench: unknown option '--fast'"},
    {"frames a.gif", "frames: OUTDIR is missing"},
    {"optimize a.gif b.gif --bogus", "optimize: unknown option '--bogus'"},
    {"optimize a.gif", "optimize: OUT.gif is missing"},
    {"optimize x.gif out.png", "optimize writes a GIF: OUT must end in .gif, not 'out.png'"},
};

TEST_F(ToolCommandLine, AUsageErrorSaysWhatWasWrongThenTheUsageAndExitsTwo) {
    for (const UsageCase& c : kUsageCases) {
        const ToolResult r = RunTool(c.args, dir);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("pictor-tool: ") + c.reason)
            << c.args;
        EXPECT_NE(r.err.find("\nusage: pictor-tool info FILE\n"), std::string::npos) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // Nothing was written under the refused name.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(ToolCommandLine, HelpDescribesEveryCommandAndOptionInALine) {
    const ToolResult r = RunTool("--help", dir);
    ASSERT_EQ(r.exitCode, 0);
    for (const char* line :
         {"\n  info ", "\n  render ", "\n  convert ", "\n  bench ", "\n  frames ", "\n  optimize ",
          "\n  --repeat N ", "\n  --palette NAME ", "\n  --crop ", "\n  --merge ", "\n  --cleanup ",
          "\n  --colormap ", "\n  --help, -h ", "\n  --version "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // The animation's time unit is the one the player uses.
    EXPECT_NE(r.out.find("12 ms"), std::string::npos);
}

TEST_F(ToolCommandLine, VersionIsTheProjectVersion) {
    const ToolResult r = RunTool("--version", dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "pictor-tool " PICTOR_PROJECT_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ToolCommandLine, FramesIntoAFileNamesThePathAndTheReason) {
    std::ofstream(dir / "taken") << "x";
    const std::string gif = std::string(PICTOR_SOURCE_DIR) + "/samples/sample.gif";
    const ToolResult r = RunTool("frames '" + gif + "' taken", dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "フォルダー " + (fs::canonical(dir) / "taken").string() +
                         " を作成できません。 Not a directory \n");
}

// File names are bytes: one that is not UTF-8 is read and written as given.
TEST_F(ToolCommandLine, NamesThatAreNotUtf8AreOpened) {
    const std::string invalid = "inv\xff\xfe-\xe9";
    fs::copy_file(std::string(PICTOR_SOURCE_DIR) + "/samples/sample.bmp", dir / (invalid + ".bmp"));
    const ToolResult info = RunTool("info '" + invalid + ".bmp'", dir);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "class=TBitmap\nwidth=96\nheight=64\ntransparent=false\n");
    const ToolResult convert = RunTool("convert '" + invalid + ".bmp' '" + invalid + ".png'", dir);
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_TRUE(fs::exists(dir / (invalid + ".png")));
}

} // namespace

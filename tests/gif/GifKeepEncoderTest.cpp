// The coder that keeps a full string table: every decoder at hand reads its
// codes as the pixels they came from (ours, giflib, gifsicle, and Pillow
// where Debian's python3-pil is installed), for pictures that fill the table
// and go on, plain and interlaced, with few and many colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include "codecs/gifimg/GifLzw.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifOracle.h"

using namespace giftest;
namespace fs = std::filesystem;

namespace {

template <class Encoder>
Bytes frameData(const Bytes& px, int bits, int width, int height, bool interlace) {
    TMemoryStream out;
    Encoder encoder;
    encoder.Compress(out, bits, width, height, interlace, px.data(), 1 << bits);
    const auto* p = static_cast<const std::uint8_t*>(out.Memory());
    return Bytes(p, p + out.Size());
}

// A file of one picture whose data is `data`.
Bytes fileWith(const Bytes& data, int tableBits, int width, int height, bool interlace) {
    GifBuilder b;
    b.header(width, height, grayRamp(1 << tableBits));
    b.raw({0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width),
           static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(height),
           static_cast<std::uint8_t>(height >> 8),
           static_cast<std::uint8_t>(interlace ? 0x40 : 0)});
    b.append(data);
    return b.trailer().bytes();
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Smooth areas, then noise, then smooth again: the kept table pays, then
// does not, so the coder both keeps and clears.
Bytes changingPixels(int width, int height, int colors, std::uint32_t seed) {
    Bytes px(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool noisy = y > height / 3 && y < height / 2;
            const int v = noisy ? int(seed >> 16) : (x / 3 + y / 5) + int((seed >> 16) % 2);
            px[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v % colors);
        }
    }
    return px;
}

// The minimum code size of each picture of a file with a global table.
std::vector<int> codeSizes(const Bytes& file) {
    std::vector<int> out;
    std::size_t i = 13 + 3 * (std::size_t(2) << (file[10] & 7));
    auto skipBlocks = [&] {
        while (file[i] != 0) {
            i += file[i] + 1u;
        }
        ++i;
    };
    while (i < file.size() && file[i] != 0x3B) {
        if (file[i] == 0x21) {
            i += 2;
            skipBlocks();
            continue;
        }
        const std::uint8_t packed = file[i + 9];
        i += 10 + ((packed & 0x80) ? 3 * (std::size_t(2) << (packed & 7)) : 0);
        out.push_back(file[i++]);
        skipBlocks();
    }
    return out;
}

bool have(const char* command) {
    return std::system((std::string(command) + " > /dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(GifKeepEncoder, EveryDecoderReadsThePixels) {
    const bool gifsicle = have("gifsicle --version");
    const bool pillow = have("/usr/bin/python3 -c 'import PIL'");
    if (!gifsicle) {
        std::cout << "gifsicle not installed: its reading is not checked\n";
    }
    if (!pillow) {
        std::cout << "Pillow not installed (python3-pil): its reading is not checked\n";
    }
    const fs::path dir = fs::temp_directory_path() / ("gif-keep-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        int bits, colors, width, height;
        bool interlace;
        int tableBits; // of the file's table: codes may take fewer
    };
    const Case cases[] = {
        {"256 colours", 8, 256, 700, 500, false, 8},
        {"256 colours, interlaced", 8, 256, 601, 403, true, 8},
        {"4 colours", 2, 4, 900, 700, false, 2},
        {"32 colours, interlaced", 5, 32, 1000, 333, true, 5},
        {"2 colours", 2, 2, 2000, 600, false, 2},
        {"4 colours of a table of 256", 2, 4, 800, 500, false, 8},
        {"16 colours of a table of 128, interlaced", 4, 16, 700, 300, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes px = changingPixels(c.width, c.height, c.colors, 7u);
        const Bytes kept = frameData<TLZWKeepEncoder>(px, c.bits, c.width, c.height, c.interlace);
        // The table filled: the codes part from the standard coder's.
        ASSERT_NE(kept, (frameData<TLZWEncoder>(px, c.bits, c.width, c.height, c.interlace)));
        const Bytes file = fileWith(kept, c.tableBits, c.width, c.height, c.interlace);

        auto ours = giforacle::loadFromBytes(file);
        ASSERT_EQ(ours->Images()->Count(), 1);
        const TGIFFrame* f = ours->Images()->FrameAt(0);
        EXPECT_TRUE(std::equal(px.begin(), px.end(), f->Data()));

        const auto g = giforacle::giflibFrames(file);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->size(), 1u);
        EXPECT_EQ((*g)[0].indices, px);

        const fs::path in = dir / "kept.gif";
        writeFile(in, file);
        if (gifsicle) {
            // gifsicle decodes and codes again; giflib reads what it wrote.
            const fs::path out = dir / "gifsicle.gif";
            ASSERT_EQ(std::system(
                          ("gifsicle --no-warnings '" + in.string() + "' -o '" + out.string() + "'")
                              .c_str()),
                      0);
            const auto again = giforacle::giflibFrames(gifconf::readFile(out.string()));
            ASSERT_TRUE(again);
            EXPECT_EQ((*again)[0].indices, px);
        }
        if (pillow) {
            const fs::path out = dir / "pillow.raw";
            const std::string script =
                "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "open(sys.argv[2], 'wb').write(im.tobytes())";
            ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\" '" + in.string() +
                                   "' '" + out.string() + "'")
                                      .c_str()),
                      0);
            EXPECT_EQ(gifconf::readFile(out.string()), px);
        }
    }
    fs::remove_all(dir);
}

// SaveToStream with gcSmallest: each frame takes the smaller of the two
// codings, with codes only as wide as its pixels need, and the file reads
// back as the same frames.
TEST(GifKeepEncoder, SmallestCompressionSavesTheSameFrames) {
    GifBuilder b;
    b.header(640, 480, grayRamp(256));
    b.image(0, 0, 640, 480, changingPixels(640, 480, 256, 3u));
    b.image(10, 20, 300, 200, changingPixels(300, 200, 256, 5u), {}, true);
    b.image(5, 5, 200, 100, changingPixels(200, 100, 4, 9u));
    auto image = giforacle::loadFromBytes(b.trailer().bytes());
    const auto frames = giforacle::ourFrames(*image);
    const Bytes standard = giforacle::saveToBytes(*image);
    image->SetCompression(gcSmallest);
    const Bytes smallest = giforacle::saveToBytes(*image);
    EXPECT_LT(smallest.size(), standard.size());
    EXPECT_EQ(
        giforacle::difference(giforacle::ourFrames(*giforacle::loadFromBytes(smallest)), frames),
        "");
    EXPECT_EQ(giforacle::difference(*giforacle::giflibFrames(smallest), frames), "");
    EXPECT_EQ(codeSizes(smallest), (std::vector<int>{8, 8, 2}));
    EXPECT_EQ(codeSizes(standard), (std::vector<int>{8, 8, 8}));
}

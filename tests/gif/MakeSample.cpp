// Writes samples/sample.gif: a small animation the project made itself
// (four frames, local tables, transparency, interlace, a loop block).
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/gif/GifBuilder.h"

using namespace giftest;

namespace {

// Assembles GIF data with GifBuilder and stores each result through writeFile, which prints the
// reason and returns false when a file cannot be opened. With one output path, main builds the
// four-frame animation; with --seeds and a directory it hands over to writeSeeds, which writes
// four tiny files there. The exit status is 1 when an open failed and 2 when no argument was
// given.
bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        return false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return true;
}

// Small seeds for the fuzz target, one feature each.
bool writeSeeds(const std::string& dir) {
    const auto colors = grayRamp(4);
    bool ok = true;
    // The &= does not short-circuit, so the remaining seeds are still written after one fails.
    ok &= writeFile(dir + "/still.gif", GifBuilder()
                                            .header(4, 2, colors)
                                            .image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0})
                                            .trailer()
                                            .bytes());
    // With nine rows the first interlace pass takes two of them, 0 and 8. All 27 pixels have index
    // 2, the transparent one.
    ok &= writeFile(dir + "/transparent-interlaced.gif",
                    GifBuilder()
                        .header(3, 9, colors)
                        .gce(2)
                        .image(0, 0, 3, 9, Bytes(27, 2), {}, true, 4)
                        .trailer()
                        .bytes());
    ok &=
        writeFile(dir + "/local-tables-loop.gif", GifBuilder()
                                                      .header(6, 6)
                                                      .loop(3)
                                                      .comment("seed")
                                                      .gce(-1, 5, 2)
                                                      .image(1, 1, 2, 2, {0, 1, 1, 0}, grayRamp(2))
                                                      .gce(1, 5, 3)
                                                      .image(0, 0, 6, 6, Bytes(36, 1), grayRamp(8))
                                                      .trailer()
                                                      .bytes());
    // Code size 12 puts the clear code at 1 << 12 = 4096 and the end code at 4097, so codes are 13
    // bits wide. 5000 lies beyond the first free entry, 4098.
    ok &= writeFile(dir + "/code-size-12.gif",
                    GifBuilder()
                        .header(4, 1, colors)
                        .descriptor(0, 0, 4, 1, {}, false)
                        .codes(12, {{4096, 13}, {7, 13}, {5000, 13}, {4097, 13}})
                        .trailer()
                        .bytes());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seeds") {
        return writeSeeds(argv[2]) ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.gif | --seeds DIR\n", argv[0]);
        return 2;
    }
    const int w = 96, h = 64;
    std::vector<Rgb> global;
    for (int i = 0; i < 256; ++i) {
        // Entry 100 becomes (100, 155, 44), as 300 & 0xFF is 44.
        global.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>((i * 3) & 0xFF)});
    }
    GifBuilder b;
    b.header(w, h, global, 0).loop(0).comment("Pictor sample");
    for (int f = 0; f < 4; ++f) {
        Bytes px(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Rings around the centre: the index grows by 6 a pixel and by 40 a frame,
                // wrapping at 256. In frame 0 the corner (0, 0) is 57.69 away, so 346 wraps to 90.
                const double d = std::hypot(x - w / 2.0, y - h / 2.0);
                px[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(static_cast<int>(d * 6 + f * 40) & 0xFF);
            }
        }
        b.gce(f == 1 ? 7 : -1, 20, 1);
        if (f == 2) {
            std::vector<Rgb> local = grayRamp(16);
            Bytes small(32 * 32);
            // Diagonal stripes: i = 33 is row 1, column 1 and gets 2. The modulo keeps indices
            // inside the 16-entry local table.
            for (std::size_t i = 0; i < small.size(); ++i) {
                small[i] = static_cast<std::uint8_t>((i / 32 + i % 32) % 16);
            }
            b.image(32, 16, 32, 32, small, local, true);
        } else {
            b.image(0, 0, w, h, px, {}, f == 3);
        }
    }
    b.trailer();
    return writeFile(argv[1], b.bytes()) ? 0 : 1;
}

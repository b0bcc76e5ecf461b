// TMetafile: sizes from placeable WMF and EMF headers, the bytes kept and
// written back, and headers that lie.
#include <gtest/gtest.h>

#include "TestGraphics.h"

namespace {

constexpr const char* kBadMetafile = "メタファイルは有効ではありません";

// A placeable WMF: bounding box (0, 0)-(w, h) in units of `inch` per inch,
// then the 9-word header and one end-of-file record (3 words).
std::vector<std::uint8_t> placeableWmf(int w, int h, int inch) {
    std::vector<std::uint8_t> f;
    put32(f, 0x9AC6CDD7);
    put16(f, 0);
    put16(f, 0);
    put16(f, 0);
    put16(f, static_cast<std::uint32_t>(w));
    put16(f, static_cast<std::uint32_t>(h));
    put16(f, static_cast<std::uint32_t>(inch));
    put32(f, 0);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        sum ^= static_cast<std::uint16_t>(f[i] | (f[i + 1] << 8));
    put16(f, sum);
    put16(f, 1); // memory metafile
    put16(f, 9); // header words
    put16(f, 0x300);
    put32(f, 9 + 3); // total words
    put16(f, 0);
    put32(f, 3);
    put16(f, 0);
    put32(f, 3); // EOF record
    put16(f, 0);
    return f;
}

// An EMF of header and EOF record with a frame of w x h hundredths of a mm.
std::vector<std::uint8_t> emf(int w, int h) {
    std::vector<std::uint8_t> f;
    put32(f, 1);
    put32(f, 88);
    for (int i = 0; i < 4; ++i)
        put32(f, 0); // bounds
    put32(f, 0);
    put32(f, 0);
    put32(f, static_cast<std::uint32_t>(w));
    put32(f, static_cast<std::uint32_t>(h));
    put32(f, 0x464D4520);
    put32(f, 0x10000);
    put32(f, 88 + 20); // bytes
    put32(f, 2);       // records
    while (f.size() < 88)
        f.push_back(0);
    put32(f, 14); // EMR_EOF
    put32(f, 20);
    put32(f, 0);
    put32(f, 16);
    put32(f, 20);
    return f;
}

void load(TMetafile& m, const std::vector<std::uint8_t>& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    m.LoadFromStream(s);
}

TEST(Metafile, SizesComeFromTheHeaderAtScreenResolution) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        bool enhanced;
        int width, height, mmWidth;
    };
    const int ppi = ScreenPixelsPerInch();
    const Case cases[] = {
        {"wmf-1440-per-inch", placeableWmf(2880, 1440, 1440), false, 2 * ppi, ppi, 5080},
        {"emf-frame", emf(2540, 5080), true, ppi, 2 * ppi, 2540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        load(m, c.file);
        EXPECT_EQ(m.Enhanced(), c.enhanced);
        EXPECT_EQ(m.Width(), c.width);
        EXPECT_EQ(m.Height(), c.height);
        EXPECT_EQ(m.MMWidth(), c.mmWidth);
        TMemoryStream out;
        m.SaveToStream(out);
        EXPECT_EQ(streamBytes(out), c.file);
        TMetafile copy;
        copy.Assign(&m);
        EXPECT_TRUE(copy.Equals(&m));
    }
}

TEST(Metafile, LyingHeadersFail) {
    std::vector<std::uint8_t> badSum = placeableWmf(100, 100, 96);
    badSum[20] ^= 1;
    std::vector<std::uint8_t> longEmf = emf(100, 100);
    longEmf[48 + 3] = 0x7F;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"checksum", badSum}, {"emf-size-past-end", longEmf}, {"too-short", {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile m;
        try {
            load(m, c.file);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), kBadMetafile);
        }
        EXPECT_TRUE(m.Empty());
    }
}

} // namespace

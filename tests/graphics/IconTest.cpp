// TIcon over icon files built from a recipe: the entry chosen, masks and
// alpha when drawn, PNG entries through whatever class the registry holds
// for "png", the bytes written back, and lying directories.
#include <gtest/gtest.h>

#include <cstring>

#include "TestGraphics.h"

namespace {

// Builds icon files in memory from short recipes and checks what TIcon chooses, draws, saves and
// refuses. A test lists entries by size and depth, buildIcon lays out the directory and the
// images, load passes the bytes through a stream, and drawnOverRed renders the result for
// comparison pixel by pixel. The pattern written by dibEntry and the colours expected in the tests
// form one contract, so a change to either needs the other. The failure cases patch bytes at fixed
// offsets and therefore depend on the exact layout buildIcon produces.
constexpr const char* kBadIcon = "アイコン イメージは有効ではありません";
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A stand-in for the PNG codec: the signature and an IHDR give the size;
// drawing paints the left half of the rectangle green and leaves the rest.
class TFakePng : public TGraphic {
    RTL_DECLARE_CLASS(TFakePng)
public:
    // Leaving the right half alone lets a test see that the target's background survives. A
    // rectangle 8 wide at 0 is filled from 0 up to 4.
    void Draw(TCanvas* canvas, const TRect& r) override {
        canvas->Brush()->SetColor(clLime);
        canvas->FillRect(Rect(r.Left, r.Top, r.Left + r.Width() / 2, r.Bottom));
    }
    bool Empty() const override { return w == 0; }
    int Width() const override { return w; }
    int Height() const override { return h; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream& s) override {
        // 24 bytes reach exactly to the end of the height: signature 8, chunk length 4, chunk type
        // 4, width 4, height 4.
        std::uint8_t b[24];
        s.ReadBuffer(b, sizeof b);
        if (std::memcmp(b, kPngSignature, 8) != 0)
            throw EInvalidGraphic("not png");
        // PNG numbers are big-endian, so bytes 19 and 23 are the low bytes of width and height.
        // This is enough for sizes up to 255.
        w = b[19];
        h = b[23];
    }
    void SaveToStream(TStream&) override {}
    void LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) override {}
    void SaveToClipboardFormat(std::uint16_t&, HANDLE&, HPALETTE&) override {}
    int w = 0, h = 0;
};
RTL_IMPLEMENT_CLASS(TFakePng, TGraphic)

struct EntryRecipe {
    int size;
    unsigned bits; // 0: a PNG entry
};

// Entry pixels: colour index or RGB from the position; the AND mask marks
// the pixels with x + y odd transparent; 32-bit entries carry alpha 255 on
// the left half and 0 on the right instead.
std::vector<std::uint8_t> dibEntry(int n, unsigned bits) {
    std::vector<std::uint8_t> e;
    put32(e, 40);
    put32(e, static_cast<std::uint32_t>(n));
    // In an icon the header's height counts the colour rows and the mask rows together, hence
    // twice the real height.
    put32(e, static_cast<std::uint32_t>(2 * n));
    put16(e, 1);
    put16(e, bits);
    // Six zero fields complete the 40-byte header. The zero colour count means a full palette,
    // which is why 1 << bits entries follow for depths up to 8.
    for (int i = 0; i < 6; ++i)
        put32(e, 0);
    if (bits <= 8)
        for (unsigned i = 0; i < (1u << bits); ++i)
            put32(e, i == 1 ? 0x0000FF : i == 2 ? 0x00FF00 : 0x808080); // blue, green
    // Rows are padded to whole 32-bit words: 8 pixels of 4 bits take 4 bytes, 16 pixels of 4 bits
    // take 8.
    const std::size_t stride = ((n * bits + 31) / 32) * 4;
    for (int row = 0; row < n; ++row) { // bottom-up
        std::vector<std::uint8_t> line(stride, 0);
        for (int x = 0; x < n; ++x) {
            // The left pixel of a pair sits in the high half of the byte, so each pair becomes
            // 0x12: index 1 (blue), then index 2 (green).
            if (bits == 4)
                line[x / 2] |= static_cast<std::uint8_t>((x % 2 ? 2 : 1) << (x % 2 ? 0 : 4));
            if (bits == 8)
                line[x] = 1;
            if (bits == 32) {
                // The blue is stored in the right half too, where alpha is 0, so a reader that
                // ignores alpha would show it there.
                line[4 * x] = 0x40; // blue
                line[4 * x + 3] = x < n / 2 ? 255 : 0;
            }
        }
        e.insert(e.end(), line.begin(), line.end());
    }
    const std::size_t maskStride = ((n + 31) / 32) * 4;
    for (int row = 0; row < n; ++row) {
        // Rows are stored from the bottom, while the tests count y from the top. With an even n,
        // using row directly would invert the whole checkerboard.
        const int y = n - 1 - row;
        std::vector<std::uint8_t> line(maskStride, 0);
        for (int x = 0; x < n; ++x)
            if ((x + y) % 2)
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        e.insert(e.end(), line.begin(), line.end());
    }
    return e;
}

std::vector<std::uint8_t> pngEntry(int w, int h) {
    // Length 13, type, big-endian width and height, five format bytes and a zero checksum, which
    // TFakePng does not look at. With the signature the entry is 33 bytes long.
    const std::uint8_t ihdr[] = {0,   0,   0,   13,
                                 'I', 'H', 'D', 'R',
                                 0,   0,   0,   static_cast<std::uint8_t>(w),
                                 0,   0,   0,   static_cast<std::uint8_t>(h),
                                 8,   6,   0,   0,
                                 0,   0,   0,   0,
                                 0};
    // Sized once: gcc 12 at -O2 misreads a growing insert as out of bounds.
    std::vector<std::uint8_t> e(8 + sizeof ihdr);
    std::copy(kPngSignature, kPngSignature + 8, e.begin());
    std::copy(std::begin(ihdr), std::end(ihdr), e.begin() + 8);
    return e;
}

std::vector<std::uint8_t> buildIcon(const std::vector<EntryRecipe>& entries) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const EntryRecipe& r : entries)
        images.push_back(r.bits ? dibEntry(r.size, r.bits) : pngEntry(r.size, r.size / 2));
    std::vector<std::uint8_t> f;
    put16(f, 0);
    put16(f, 1);
    put16(f, static_cast<std::uint32_t>(entries.size()));
    // The first image starts right after the 6-byte header and the 16-byte directory rows: at 38
    // for two entries. Each later offset adds the sizes of the images before it.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The directory gives a PNG entry a square size, although its image is only half as high.
        // Size 8 is listed as 8 x 8 while the IHDR says 8 x 4.
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        f.push_back(static_cast<std::uint8_t>(entries[i].size));
        f.push_back(0);
        f.push_back(0);
        put16(f, 1);
        put16(f, entries[i].bits ? entries[i].bits : 32);
        put32(f, static_cast<std::uint32_t>(images[i].size()));
        put32(f, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        f.insert(f.end(), image.begin(), image.end());
    return f;
}

void load(TIcon& icon, const std::vector<std::uint8_t>& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    icon.LoadFromStream(s);
}

// The icon drawn at its size over red.
std::vector<std::uint32_t> drawnOverRed(TIcon& icon) {
    TBitmap target;
    // The result is compared as plain RGB, so the target needs no alpha of its own.
    target.SetPixelFormat(pf24bit);
    target.SetSize(icon.Width(), icon.Height());
    target.Canvas()->Brush()->SetColor(clRed);
    target.Canvas()->FillRect(Rect(0, 0, icon.Width(), icon.Height()));
    target.Canvas()->Draw(0, 0, &icon);
    return bitmapPixels(target);
}

TEST(Icon, DrawsTheLargestEntryWithTheBestDepth) {
    TIcon icon;
    // Entries 1 and 2 tie at 32 pixels and only the depth separates them. The winner is neither
    // first nor last, so position alone cannot explain the choice.
    load(icon, buildIcon({{16, 4}, {32, 8}, {32, 32}, {24, 8}}));
    EXPECT_EQ(icon.EntryCount(), 4);
    EXPECT_EQ(icon.CurrentEntry(), 2);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_TRUE(icon.Transparent());
    const std::vector<std::uint32_t> px = drawnOverRed(icon);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) // alpha decides, the AND mask does not
            ASSERT_EQ(px[static_cast<std::size_t>(y * 32 + x)],
                      x < 16 ? rgb(0, 0, 0x40) : rgb(255, 0, 0))
                << x << "," << y;
}

TEST(Icon, MaskedEntriesShowTheBackgroundThroughTheMask) {
    for (unsigned bits : {4u, 8u}) {
        SCOPED_TRACE(bits);
        TIcon icon;
        load(icon, buildIcon({{8, bits}}));
        const std::vector<std::uint32_t> px = drawnOverRed(icon);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Depth 8 uses index 1 throughout, giving solid blue; depth 4 alternates blue and
                // green by column.
                const std::uint32_t colour =
                    bits == 8 || x % 2 == 0 ? rgb(0, 0, 255) : rgb(0, 255, 0);
                ASSERT_EQ(px[static_cast<std::size_t>(y * 8 + x)],
                          (x + y) % 2 ? rgb(255, 0, 0) : colour)
                    << x << "," << y;
            }
    }
}

TEST(Icon, SetSizeChoosesTheNearestEntry) {
    TIcon icon;
    load(icon, buildIcon({{16, 4}, {32, 8}}));
    // 20 is 4 away from 16 but 12 away from 32, so entry 0 is expected and the icon takes that
    // entry's real size, not the requested one.
    icon.SetSize(20, 20);
    EXPECT_EQ(icon.CurrentEntry(), 0);
    EXPECT_EQ(icon.Width(), 16);
    EXPECT_THROW(icon.SetWidth(5), EInvalidGraphicOperation);
}

TEST(Icon, PngEntriesGoThroughTheRegisteredPngClass) {
    const std::vector<std::uint8_t> file = buildIcon({{16, 4}, {8, 0}});
    TIcon icon;
    load(icon, file);
    // The 16-pixel entry is the larger one, so the PNG entry has to be selected explicitly. The
    // height of 4 below can only come from the IHDR, since the directory says 8.
    icon.SetSize(8, 4);
    ASSERT_EQ(icon.CurrentEntry(), 1);
    EXPECT_TRUE(icon.EntryInfo(1).IsPng);
    EXPECT_EQ(icon.Height(), 4);
    try {
        drawnOverRed(icon);
        ADD_FAILURE() << "drew without a png class";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "拡張子 .png の画像形式は処理できません");
    }
    TPicture::RegisterFileFormat("png", "fake", TFakePng::ClassInfo());
    const std::vector<std::uint32_t> px = drawnOverRed(icon);
    // Unregistering comes before the pixel checks because a failing ASSERT leaves the test at once
    // and would keep the fake class registered for later tests.
    TPicture::UnregisterGraphicClass(TFakePng::ClassInfo());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px[static_cast<std::size_t>(y * 8 + x)],
                      x < 4 ? rgb(0, 255, 0) : rgb(255, 0, 0))
                << x << "," << y;
}

TEST(Icon, SavesTheBytesItReadAndLeavesTheStreamAfterThem) {
    std::vector<std::uint8_t> file = buildIcon({{16, 4}, {32, 32}});
    const std::size_t size = file.size();
    // A byte that belongs to no entry: loading must stop in front of it, and saving must not write
    // it.
    file.push_back(0xEE);
    TReadOnlyMemoryStream in(file.data(), file.size());
    TIcon icon;
    icon.LoadFromStream(in);
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(size));
    TMemoryStream out;
    icon.SaveToStream(out);
    EXPECT_EQ(
        streamBytes(out),
        std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    TIcon copy;
    copy.Assign(&icon);
    EXPECT_TRUE(copy.Equals(&icon));
}

TEST(Icon, LyingFilesFailAndTheIconKeepsItsImage) {
    const std::vector<std::uint8_t> good = buildIcon({{8, 8}});
    // Each case overwrites a few bytes of a copy, leaving the rest valid. Offset 6 + 8 is the size
    // field of the first directory row, and 22 is where its image begins.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    std::vector<std::uint8_t> shortPng = buildIcon({{8, 0}});
    // 20 bytes end just after the width, so the four height bytes are outside the entry.
    shortPng[6 + 8] = 20; // entry size 20: IHDR cut off
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // The 200 claimed directory rows would need 6 + 200 * 16 = 3206 bytes, but the file has 1182.
    // In the overflow case size and offset are both 0xFFFFFFFF, so their sum does not fit in 32
    // bits.
    const Case cases[] = {
        {"empty", {}},
        {"reserved-not-zero", patched(0, {1})},
        {"cursor-type", patched(2, {2})},
        {"no-entries", patched(4, {0, 0})},
        {"directory-past-end", patched(4, {200, 0})},
        {"entry-past-end", patched(6 + 8, {0xFF, 0xFF, 0, 0})},
        {"entry-offset-overflows",
         patched(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"entry-bad-depth", patched(22 + 14, {3, 0})},
        {"entry-zero-width", patched(22 + 4, {0, 0, 0, 0})},
        {"png-entry-without-ihdr", shortPng},
    };
    TIcon icon;
    load(icon, good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load(icon, c.file);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), kBadIcon);
        }
        // 8 is the width of the good icon loaded before the loop; the same object goes through
        // every case, so a failed load that cleared it would show here.
        EXPECT_EQ(icon.Width(), 8);
    }
}

} // namespace

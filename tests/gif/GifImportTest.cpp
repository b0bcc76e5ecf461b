// Frames made from other graphics: indexed bitmaps with their own colours,
// 24-bit pixels with their exact
// colours or reduced, transparency from bitmaps and metafiles, progress, and
// the image's Add and Assign of graphics and of objects that fill a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/GdiObjects.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "tests/metafile/MetafileBuilders.h"

using namespace gifconsts;

namespace {

// Entries go in list order, so colors[i] answers to pixel value i. Tests can then check a table
// entry by its position in the list.
HPALETTE paletteOf(const std::vector<TColor>& colors) {
    std::vector<PALETTEENTRY> entries;
    for (TColor c : colors) {
        entries.push_back(PALETTEENTRY{ColorRed(c), ColorGreen(c), ColorBlue(c), 0});
    }
    return CreatePaletteFromEntries(entries);
}

// firstRow holds raw packed scan-line bytes, not one value per pixel: two pixels per byte at
// pf4bit, eight at pf1bit. Only row 0 is written, and the copy has no bounds check, so firstRow
// must not be longer than the scan line.
std::unique_ptr<TBitmap> indexedBitmap(TPixelFormat format, int w, int h,
                                       const std::vector<TColor>& colors,
                                       const std::vector<std::uint8_t>& firstRow) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(format);
    bmp->SetSize(w, h);
    bmp->SetPalette(paletteOf(colors));
    auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(0));
    std::copy(firstRow.begin(), firstRow.end(), row);
    return bmp;
}

// Takes the pixels row by row, top row first. The list needs at least w * h entries, because the
// index is not checked.
std::unique_ptr<TBitmap> rgbBitmap(int w, int h, const std::vector<TColor>& pixels) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    for (int i = 0; i < w * h; ++i) {
        auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(i / w));
        const TColor c = pixels[static_cast<std::size_t>(i)];
        // A 24-bit row stores blue, green, red. Writing them in the wrong order would swap red and
        // blue in every test that compares colours.
        row[3 * (i % w)] = ColorBlue(c);
        row[3 * (i % w) + 1] = ColorGreen(c);
        row[3 * (i % w) + 2] = ColorRed(c);
    }
    return bmp;
}

// An 8-bit BMP of one row whose colour table has only `colors.size()` entries.
std::unique_ptr<TBitmap> shortTableBitmap(const std::vector<TColor>& colors,
                                          const std::vector<std::uint8_t>& row) {
    std::vector<std::uint8_t> file;
    // Appends the low `bytes` bytes of v, least significant first, as BMP fields are stored:
    // put(0x4D42, 2) gives 0x42 0x4D, the letters BM.
    auto put = [&file](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    // BMP rows are padded to a multiple of 4 bytes: a row of 2 pixels takes 4, a row of 4 stays at
    // 4.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(row.size()) + 3) & ~3u;
    // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per colour,
    // so 16 colours put them at 14 + 40 + 64 = 118.
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(colors.size());
    put(0x4D42, 2), put(offset + rowBytes, 4), put(0, 4), put(offset, 4);
    // Info header: its own size, width, a height of 1, one plane, 8 bits per pixel.
    put(40, 4), put(static_cast<std::uint32_t>(row.size()), 4), put(1, 4), put(1, 2), put(8, 2);
    put(0, 4), put(rowBytes, 4), put(0, 4), put(0, 4);
    // The count of colours used is what makes the table short; a zero here would mean a full table
    // of 256 entries.
    put(static_cast<std::uint32_t>(colors.size()), 4), put(0, 4);
    for (TColor c : colors) {
        // Blue sits in the low byte because put writes that byte first, giving the blue, green,
        // red, zero order of a BMP table entry.
        put(ColorBlue(c) | (ColorGreen(c) << 8) | (ColorRed(c) << 16), 4);
    }
    file.insert(file.end(), row.begin(), row.end());
    // Zero bytes fill the row up to the padded length that the headers announce.
    file.resize(offset + rowBytes, 0);
    TReadOnlyMemoryStream stream(file.data(), file.size());
    auto bmp = std::make_unique<TBitmap>();
    bmp->LoadFromStream(stream);
    return bmp;
}

// Looks the pixel's index up in the frame's active map, so tests can compare colours without
// depending on where a colour landed in the table. It ignores transparency.
TColor shown(TGIFFrame* frame, int x, int y) {
    return frame->ActiveColorMap()->ColorAt(frame->PixelAt(x, y));
}

TEST(GifImport, IndexedBitmapsKeepTheirIndicesAndColours) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.SetOnWarning(
        [&](TObject*, TGIFSeverity, const std::string& msg) { warnings.push_back(msg); });
    std::vector<TColor> sixteen;
    for (int i = 0; i < 16; ++i) {
        // The red values 0, 16, ... 240 all differ, so a colour identifies its index.
        sixteen.push_back(RGBToColor(static_cast<std::uint8_t>(i * 16), 7, 200));
    }
    {
        // The high nibble is the left pixel: 0xA3, 0x1F reads as 10, 3, 1, 15.
        auto bmp = indexedBitmap(pf4bit, 4, 1, sixteen, {0xA3, 0x1F});
        TGIFFrame* frame = image.Add(bmp.get());
        EXPECT_EQ(frame->PixelAt(0, 0), 10);
        EXPECT_EQ(frame->PixelAt(1, 0), 3);
        EXPECT_EQ(frame->PixelAt(3, 0), 15);
        EXPECT_EQ(frame->ColorMap()->Count(), 16);
        EXPECT_EQ(shown(frame, 0, 0), sixteen[10]);
    }
    {
        // Nine pixels spill into a second byte. The top bit is the leftmost pixel, so 0x80, 0x80
        // sets pixels 0 and 8 only.
        auto bmp = indexedBitmap(pf1bit, 9, 1, {clBlack, clWhite}, {0x80, 0x80});
        TGIFFrame* frame = image.Add(bmp.get());
        const int expected[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(frame->PixelAt(x, 0), expected[x]) << x;
        }
        EXPECT_EQ(shown(frame, 0, 0), clWhite);
    }
    // Drops whatever the first two bitmaps reported, so the final check covers the next one alone.
    warnings.clear();
    {
        // A DIB section of 8 bits always has 256 table entries here (the
        // unused ones black), so values beyond a 16-colour file's table keep
        // their index and show black; the repair is for shorter tables.
        auto bmp = shortTableBitmap(sixteen, {20, 5, 15, 200});
        TGIFFrame* frame = image.Add(bmp.get());
        ASSERT_EQ(frame->ColorMap()->Count(), 256);
        EXPECT_EQ(frame->PixelAt(0, 0), 20);
        EXPECT_EQ(shown(frame, 0, 0), clBlack);
        EXPECT_EQ(frame->PixelAt(1, 0), 5);
        EXPECT_EQ(shown(frame, 2, 0), sixteen[15]);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(GifImport, TrueColourWithoutReductionKeepsExactColoursRedStaysRed) {
    TGIFImage image;
    image.SetColorReduction(rmNone);
    // Six pixels but four distinct colours, since red and blue repeat; the table must therefore
    // have 4 entries.
    const std::vector<TColor> px = {clRed, clBlue, clRed, RGBToColor(1, 2, 3), clLime, clBlue};
    auto bmp = rgbBitmap(3, 2, px);
    std::vector<std::pair<TProgressStage, std::string>> reports;
    image.SetOnProgress([&](TObject*, TProgressStage stage, std::uint8_t, bool, const TRect&,
                            const std::string& msg) {
        reports.push_back({stage, msg});
    });
    TGIFFrame* frame = image.Add(bmp.get());
    EXPECT_EQ(frame->ColorMap()->Count(), 4);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown(frame, i % 3, i / 3), px[static_cast<std::size_t>(i)]) << i;
    }
    // The first pixel's colour takes entry 0. Red also shows up a swap of the red and blue
    // channels, which would give clBlue.
    EXPECT_EQ(frame->ColorMap()->ColorAt(0), clRed);
    // Must be fatal: front() and back() on an empty vector are undefined.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().first, psStarting);
    EXPECT_EQ(reports.back().first, psEnding);
    EXPECT_EQ(reports.front().second, sProgressConverting);
    EXPECT_FALSE(frame->Transparent()); // no transparency, no control extension
    EXPECT_EQ(frame->GraphicControlExtension(), nullptr);
}

TEST(GifImport, TheTwoHundredFiftySeventhExactColourOverflowsTheTable) {
    TGIFImage image;
    image.SetColorReduction(rmNone);
    std::vector<TColor> px;
    for (int i = 0; i < 257; ++i) {
        // The high bits of i go into green, so i = 256 gives (0, 1, 0) and not a repeat of (0, 0,
        // 0) from i = 0. All 257 colours are distinct.
        px.push_back(
            RGBToColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0));
    }
    auto bmp = rgbBitmap(257, 1, px);
    try {
        image.Add(bmp.get());
        FAIL() << "no overflow";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), sTooManyColors);
    }
    EXPECT_EQ(image.Images()->Count(), 0); // the failed frame is gone
}

TEST(GifImport, DefaultsReduceTrueColourToAnEightBitFrame) {
    TGIFImage image;
    std::vector<TColor> px;
    for (int i = 0; i < 64 * 64; ++i) {
        // Green changes every 16 pixels and red differs within each such group, so all 4096 pixels
        // have different colours and cannot fit a 256-entry table unreduced.
        px.push_back(RGBToColor(static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(i / 16),
                                static_cast<std::uint8_t>(i * 7)));
    }
    auto bmp = rgbBitmap(64, 64, px);
    TGIFFrame* frame = image.Add(bmp.get());
    EXPECT_EQ(frame->ColorMap()->Count(), 256);
    ASSERT_TRUE(frame->HasBitmap());
    EXPECT_EQ(frame->Bitmap()->PixelFormat(), pf8bit);
    EXPECT_EQ(image.Width(), 64);
}

TEST(GifImport, TransparentBitmapsGiveATransparentIndex) {
    TGIFImage image;
    {
        const TColor kept = RGBToColor(1, 2, 3);
        // The transparent colour is entry 2 of the table, and the import must report that same
        // index.
        auto bmp = shortTableBitmap({RGBToColor(4, 5, 6), RGBToColor(7, 8, 9), kept}, {1, 2});
        bmp->SetTransparentColor(kept);
        bmp->SetTransparent(true);
        TGIFFrame* frame = image.Add(bmp.get());
        ASSERT_TRUE(frame->Transparent());
        EXPECT_EQ(frame->GraphicControlExtension()->TransparentColorIndex(), 2);
    }
    {
        image.SetColorReduction(rmNone);
        auto bmp = rgbBitmap(3, 1, {clRed, clFuchsia, clLime});
        bmp->SetTransparentColor(clFuchsia);
        bmp->SetTransparent(true);
        TGIFFrame* frame = image.Add(bmp.get());
        ASSERT_TRUE(frame->Transparent());
        // The index is read back rather than fixed, so the test does not depend on the order in
        // which colours enter the table.
        const int t = frame->GraphicControlExtension()->TransparentColorIndex();
        EXPECT_EQ(frame->PixelAt(1, 0), t);
        EXPECT_EQ(frame->ColorMap()->ColorAt(t), clFuchsia);
        EXPECT_EQ(shown(frame, 0, 0), clRed);
        EXPECT_EQ(shown(frame, 2, 0), clLime);
    }
}

// A metafile painting only a black square: the square opaque, the rest transparent.
TEST(GifImport, MetafileUnpaintedAreaBecomesTransparent) {
    WmfBuilder w;
    w.Record(0x02FC, {0, 0, 0, 0}); // CreateBrushIndirect solid black
    w.Record(0x012D, {0});          // SelectObject
    // Rectangle, whose parameters are stored in reverse: bottom, right, top, left. The square runs
    // from 20 to 60, so (40, 40) is inside it and (5, 5) outside.
    w.Record(0x041B, {60, 60, 20, 20});
    TMetafile metafile;
    LoadMetafile(metafile, w.Placeable(100, 100, 96));
    TGIFImage image;
    image.Assign(&metafile);
    ASSERT_EQ(image.Images()->Count(), 1);
    TGIFFrame* frame = image.Images()->FrameAt(0);
    ASSERT_TRUE(frame->Transparent());
    const int t = frame->GraphicControlExtension()->TransparentColorIndex();
    EXPECT_EQ(frame->PixelAt(5, 5), t);
    // The painted black must have an index of its own; sharing the transparent one would make the
    // square vanish.
    EXPECT_NE(frame->PixelAt(40, 40), t);
    EXPECT_EQ(shown(frame, 40, 40), clBlack);
}

// Knows no picture.
class Unrelated : public TPersistent {};

// Puts a bitmap into a picture holder, as the clipboard does.
class PictureSource : public TPersistent {
public:
    void AssignTo(TPersistent* dest) override {
        if (auto* picture = dynamic_cast<TPicture*>(dest)) {
            // This bitmap is destroyed when the block ends, so the picture cannot go on relying on
            // it after SetGraphic.
            auto bmp = rgbBitmap(2, 1, {clRed, clBlue});
            picture->SetGraphic(bmp.get());
            return;
        }
        TPersistent::AssignTo(dest);
    }
};

TEST(GifImport, ImageAssignTakesGraphicsAndPictureSourcesAndRefusesTheRest) {
    TGIFImage image;
    image.SetColorReduction(rmNone);
    auto bmp = rgbBitmap(2, 2, {clRed, clBlue, clBlue, clRed});
    TPicture picture;
    picture.SetGraphic(bmp.get());
    image.Assign(&picture);
    ASSERT_EQ(image.Images()->Count(), 1);
    EXPECT_EQ(shown(image.Images()->FrameAt(0), 1, 0), clBlue);

    PictureSource source;
    // A second Assign replaces the content: still one frame, and the size goes from 2 x 2 to 2 x
    // 1.
    image.Assign(&source);
    ASSERT_EQ(image.Images()->Count(), 1);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 1);

    Unrelated notAPicture;
    // The two refusals differ in type: Assign raises EConvertError, Add raises GIFException.
    EXPECT_THROW(image.Assign(&notAPicture), EConvertError);
    EXPECT_THROW(image.Add(&notAPicture), GIFException);
}

} // namespace

namespace {

// Pictures of at most 256 colours keep exactly their colours without reduction.
TEST(GifImport, FewColourPngAndBmpFilesKeepExactlyTheirColours) {
    const std::string corpus = PICTOR_CORPUS_DIR "/png/";
    const std::vector<std::string> files = {
        corpus + "pngsuite/basn3p08.png", corpus + "pngsuite/basn3p04.png",
        corpus + "pngsuite/basn3p01.png", corpus + "pngsuite/basn0g08.png",
        corpus + "realworld/Exoplanet_Phase_Curve_(Diagram)_indexed_gimp.png"};
    int checked = 0;
    for (const std::string& file : files) {
        if (!std::filesystem::exists(file)) {
            continue;
        }
        TPngImage png;
        png.LoadFromFile(file);
        // Each picture goes in twice, once directly as PNG and once through BMP bytes, and both
        // are compared with the same drawn bitmap.
        for (bool viaBmp : {false, true}) {
            TBitmap source;
            DrawGraphicToBitmap(&source, &png);
            TGIFImage image;
            image.SetColorReduction(rmNone);
            if (viaBmp) {
                // A 24-bit BMP of the same picture, read back.
                TMemoryStream bmp;
                source.SaveToStream(bmp);
                // Saving leaves the position at the end, so without the rewind the load would find
                // no data.
                bmp.SetPosition(0);
                TBitmap fromFile;
                fromFile.LoadFromStream(bmp);
                image.Add(&fromFile);
            } else {
                image.Assign(&png);
            }
            ASSERT_EQ(image.Images()->Count(), 1) << file;
            TGIFFrame* frame = image.Images()->FrameAt(0);
            int differing = 0;
            for (int y = 0; y < source.Height(); ++y) {
                const auto* row = static_cast<const std::uint8_t*>(source.ScanLine(y));
                for (int x = 0; x < source.Width(); ++x) {
                    // Reads three bytes per pixel as blue, green, red, so the drawn bitmap has to
                    // be 24-bit.
                    const TColor want = RGBToColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    // Adds 1 per wrong pixel, so a bad picture gives one failure with a count
                    // instead of one per pixel.
                    differing += shown(frame, x, y) != want;
                }
            }
            EXPECT_EQ(differing, 0) << file << (viaBmp ? " as BMP" : " as PNG");
            ++checked;
        }
    }
    // Missing files are passed over one by one; only when none was found is the test marked
    // skipped, so it does not pass without having compared anything.
    if (checked == 0) {
        GTEST_SKIP() << "PNG corpus not found under " << corpus;
    }
}

} // namespace

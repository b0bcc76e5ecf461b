// Drawing and the image object: frame 0 at its place in the logical screen,
// transparency with and without the image's Transparent, dithering, palettes,
// the composite bitmap, settings, copying and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "graphics/FileFormats.h"
#include "graphics/Picture.h"
#include "tests/gif/GifBuilder.h"

using namespace giftest;
using namespace gifconsts;

namespace {

// No warning handler is set, so a problem of error severity throws and fails the test. Callers
// often pass the bytes of a temporary builder, so the image must not depend on them after loading.
std::unique_ptr<TGIFImage> loadGif(const Bytes& bytes) {
    auto image = std::make_unique<TGIFImage>();
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    image->LoadFromStream(s);
    return image;
}

// A canvas of `w` x `h` filled with `fill`.
std::unique_ptr<TBitmap> canvasBitmap(int w, int h, TColor fill) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    bmp->Canvas()->Brush()->SetColor(fill);
    bmp->Canvas()->FillRect(Rect(0, 0, w, h));
    return bmp;
}

// Index 0 is red, 1 green (clLime), 2 blue and 3 yellow. The expected colours below follow from
// these positions.
const std::vector<Rgb> kColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

} // namespace

TEST(GifDraw, FrameZeroAtItsPlaceScaled) {
    // A 10 x 10 frame at (5, 5) on a 20 x 20 screen, drawn into (0, 0, 40, 40).
    auto image = loadGif(
        GifBuilder().header(20, 20, kColors).image(5, 5, 10, 10, Bytes(100, 2)).trailer().bytes());
    TGIFFrame* f = image->Images()->FrameAt(0);
    // The screen is doubled, so the frame's edges 5 and 15 move to 10 and 30. Right and bottom are
    // exclusive: pixel 29 is the last one inside, and 9 and 30 keep the canvas colour.
    EXPECT_EQ(f->ScaleRect(Rect(0, 0, 40, 40)), Rect(10, 10, 30, 30));
    auto bmp = canvasBitmap(40, 40, clWhite);
    image->Draw(bmp->Canvas(), Rect(0, 0, 40, 40));
    EXPECT_EQ(bmp->Canvas()->Pixels(10, 10), clBlue);
    EXPECT_EQ(bmp->Canvas()->Pixels(29, 29), clBlue);
    EXPECT_EQ(bmp->Canvas()->Pixels(9, 9), clWhite);
    EXPECT_EQ(bmp->Canvas()->Pixels(30, 30), clWhite);
}

TEST(GifDraw, TransparencyWithAndWithoutTransparent) {
    // 2 x 1: pixel 0 is the transparent index 3 (yellow), pixel 1 is red.
    // Background index 1 (green).
    const Bytes b =
        GifBuilder().header(2, 1, kColors, 1).gce(3).image(0, 0, 2, 1, {3, 0}).trailer().bytes();
    {
        auto image = loadGif(b);
        EXPECT_TRUE(image->Transparent());
        auto bmp = canvasBitmap(2, 1, clWhite);
        image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
        // The transparent pixel leaves the white canvas alone; neither its yellow nor the green
        // background may show.
        EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clWhite);
        EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clRed);
    }
    {
        // As the viewer's image control sets it.
        auto image = loadGif(b);
        image->SetTransparent(false);
        EXPECT_EQ(image->EffectiveBackgroundColor(), clLime);
        auto bmp = canvasBitmap(4, 1, clWhite);
        // Twice the width, so columns 0 and 1 show the first pixel and columns 2 and 3 the second.
        // With transparency off, index 3 appears in its own yellow.
        image->Draw(bmp->Canvas(), Rect(0, 0, 4, 1));
        EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clYellow);
        EXPECT_EQ(bmp->Canvas()->Pixels(3, 0), clRed);
    }
    {
        // Transparent, but no pixel uses the index: drawn opaque, no mask.
        auto image = loadGif(
            GifBuilder().header(2, 1, kColors).gce(3).image(0, 0, 2, 1, {1, 0}).trailer().bytes());
        TGIFFrame* f = image->Images()->FrameAt(0);
        EXPECT_FALSE(f->MaskReady());
        EXPECT_EQ(f->Mask(), nullptr);
    }
}

TEST(GifDraw, ScaledMaskAndTiling) {
    // 2 x 1 on a 2 x 1 screen: transparent index 3, then red.
    auto image = loadGif(
        GifBuilder().header(2, 1, kColors).gce(3).image(0, 0, 2, 1, {3, 0}).trailer().bytes());
    TGIFFrame* f = image->Images()->FrameAt(0);
    // Scaled by 3: the stretched mask keeps the canvas under the transparent half.
    auto bmp = canvasBitmap(6, 3, clWhite);
    image->Draw(bmp->Canvas(), Rect(0, 0, 6, 3));
    // Source pixel 0 covers columns 0 to 2 and pixel 1 columns 3 to 5. Columns 2 and 3 lie on
    // either side of the seam, where a mask stretched differently from the picture would show.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(bmp->Canvas()->Pixels(2, y), clWhite);
        EXPECT_EQ(bmp->Canvas()->Pixels(3, y), clRed);
        EXPECT_EQ(bmp->Canvas()->Pixels(5, y), clRed);
    }
    // Tiling repeats the frame at its own size across the rectangle.
    auto tiled = canvasBitmap(5, 2, clWhite);
    f->Draw(tiled->Canvas(), Rect(0, 0, 5, 2), true, true);
    // Even columns start a tile with the transparent pixel and odd ones are red. The width of 5
    // cuts the third tile in half, and row 1 belongs to the second row of tiles.
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(tiled->Canvas()->Pixels(x, 1), x % 2 ? clRed : clWhite) << x;
    }
    auto opaqueTiles = canvasBitmap(4, 1, clWhite);
    f->Draw(opaqueTiles->Canvas(), Rect(0, 0, 4, 1), false, true);
    // Column 2 is the first pixel of the second tile; with transparency off it is drawn yellow.
    EXPECT_EQ(opaqueTiles->Canvas()->Pixels(2, 0), clYellow);
}

TEST(GifDraw, BackgroundColourChoices) {
    auto noGlobal =
        loadGif(GifBuilder().header(1, 1).image(0, 0, 1, 1, {0}, kColors).trailer().bytes());
    // With no global table there is no background entry to take, so the window colour stands in
    // until a colour is set explicitly.
    EXPECT_EQ(noGlobal->EffectiveBackgroundColor(), ColorToRGB(clWindow));
    noGlobal->SetDrawBackgroundColor(clNavy);
    EXPECT_EQ(noGlobal->EffectiveBackgroundColor(), clNavy);
    // Dithering replaces it with its web colour.
    noGlobal->SetDrawBackgroundColor(RGBToColor(47, 48, 255));
    noGlobal->SetDithering(gdEnabled);
    // The two values sit on either side of a step: 47 goes down to 0 although 51 is nearer, and 48
    // goes up to 51. Rounding to the nearest web level would fail here.
    EXPECT_EQ(noGlobal->EffectiveBackgroundColor(), RGBToColor(0, 51, 255));
}

TEST(GifDraw, DitheringFollowsTheSettingAndTheScreen) {
    const Bytes b = GifBuilder()
                        .header(4, 2, kColors)
                        .image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0})
                        .trailer()
                        .bytes();
    const bool saved = LowColorDisplay;
    // LowColorDisplay is global and shared with the other tests. The destructor puts it back even
    // when the ASSERT below leaves the test early.
    struct Restore {
        bool v;
        ~Restore() { LowColorDisplay = v; }
    } restore{saved};
    // Disabled and enabled ignore the screen, and each is tried on the screen that would suggest
    // the opposite. Auto follows LowColorDisplay both ways.
    for (auto [dithering, lowColor, dithered] :
         {std::tuple{gdDisabled, true, false}, std::tuple{gdAuto, false, false},
          std::tuple{gdAuto, true, true}, std::tuple{gdEnabled, false, true}}) {
        LowColorDisplay = lowColor;
        // A fresh image for each case, so no palette or bitmap cached under the previous setting
        // can answer.
        auto image = loadGif(b);
        image->SetDithering(dithering);
        TGIFFrame* f = image->Images()->FrameAt(0);
        // Without a buffer the call returns the number of entries: 216 for the 6 x 6 x 6 web
        // palette, 4 for the frame's own table.
        const UINT entries = GetPaletteEntries(f->Palette(), 0, 0, nullptr);
        EXPECT_EQ(entries, dithered ? 216u : 4u);
        ASSERT_NE(f->Bitmap(), nullptr);
        auto bmp = canvasBitmap(4, 2, clBlack);
        image->Draw(bmp->Canvas(), Rect(0, 0, 4, 2));
        // The four primaries lie on the web palette either way.
        EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
        EXPECT_EQ(bmp->Canvas()->Pixels(3, 0), clYellow);
    }
}

// A dithered frame with transparent pixels among colours off the web palette:
// its indices and mask as recorded, so that a change to the line walk shows.
TEST(GifDraw, DitheredFrameGivesTheRecordedPixels) {
    constexpr int W = 29, H = 11;
    std::vector<Rgb> colors;
    for (int i = 0; i < 64; ++i) {
        colors.push_back(
            Rgb{std::uint8_t(i * 4 + 1), std::uint8_t(200 - i * 3), std::uint8_t((i * 37) % 256)});
    }
    Bytes px(W * H);
    for (int i = 0; i < W * H; ++i) {
        px[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + i / W) % 64);
    }
    auto image =
        loadGif(GifBuilder().header(W, H).gce(5).image(0, 0, W, H, px, colors).trailer().bytes());
    image->SetDithering(gdEnabled);
    TGIFFrame* f = image->Images()->FrameAt(0);
    TBitmap* bmp = f->Bitmap();
    ASSERT_EQ(bmp->PixelFormat(), pf8bit);
    std::uint32_t hash = 2166136261u;
    for (int y = 0; y < H; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < W; ++x) {
            hash = (hash ^ row[x]) * 16777619u;
        }
    }
    ASSERT_NE(f->Mask(), nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f->Mask());
    int transparent = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const bool kept = GetPixel(dc, x, y) != 0;
            transparent += kept;
            hash = (hash ^ (kept ? 1u : 0u)) * 16777619u;
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(transparent, int(std::count(px.begin(), px.end(), 5)));
    EXPECT_EQ(hash, 0xd509adb2u) << std::hex << hash;
}

TEST(GifDraw, PalettesBorrowedFromFrameZero) {
    // Frame 1 has no table and the image has no global one: frame 0's colours.
    GifBuilder b;
    // The last argument of the second image states 4 colours, since there is no local table to
    // take the code size from.
    b.header(2, 1)
        .image(0, 0, 2, 1, {0, 1}, kColors)
        .image(0, 0, 2, 1, {2, 3}, {}, false, 4)
        .trailer();
    auto image = loadGif(b.bytes());
    TGIFFrame* f1 = image->Images()->FrameAt(1);
    auto bmp = canvasBitmap(2, 1, clBlack);
    f1->Draw(bmp->Canvas(), Rect(0, 0, 2, 1), false, false);
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clBlue);
    EXPECT_EQ(bmp->Canvas()->Pixels(1, 0), clYellow);
    // With no table anywhere, building a bitmap fails with the codec's error.
    auto bare = loadGif(
        GifBuilder().header(2, 1).image(0, 0, 2, 1, {0, 1}, {}, false, 4).trailer().bytes());
    try {
        // The file loads without a table; the error comes when colours are first needed. FAIL is
        // reached just when nothing was thrown.
        bare->Images()->FrameAt(0)->Bitmap();
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sNoColorTable);
    }
}

TEST(GifDraw, ChangingALocalColourDropsTheCachedBitmap) {
    auto image =
        loadGif(GifBuilder().header(2, 1).image(0, 0, 2, 1, {0, 1}, kColors).trailer().bytes());
    TGIFFrame* f = image->Images()->FrameAt(0);
    auto bmp = canvasBitmap(2, 1, clWhite);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
    // Drawing has built the cached bitmap. Without this check the test below could pass with
    // nothing to drop.
    ASSERT_TRUE(f->HasBitmap());
    f->ColorMap()->SetColorAt(0, clFuchsia);
    EXPECT_FALSE(f->HasBitmap());
    // Builds the bitmap again from the changed table, which also gives Dormant something to
    // release.
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clFuchsia);
    f->Dormant();
    EXPECT_FALSE(f->HasBitmap());
}

TEST(GifImage, AnimationStaysOffAndFrameZeroIsDrawn) {
    GifBuilder b;
    b.header(2, 1, kColors).loop(0);
    for (int i = 0; i < 10; ++i) {
        // The first pixel runs through the four colours, so red at (0, 0) tells frame 0 from the
        // three frames after it.
        b.gce(-1, 10).image(0, 0, 2, 1, {static_cast<std::uint8_t>(i % 4), 0});
    }
    auto image = loadGif(b.trailer().bytes());
    EXPECT_FALSE(image->Animate());
    auto bmp = canvasBitmap(2, 1, clWhite);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(image->Renderer(), nullptr);
    // Animate on: the renderer starts at frame 0 and plays.
    image->SetAnimate(true);
    // The canvas is red from the first draw. Painting the pixel white makes the next check prove
    // that the renderer drew.
    bmp->Canvas()->SetPixels(0, 0, clWhite);
    image->Draw(bmp->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(bmp->Canvas()->Pixels(0, 0), clRed);
    ASSERT_NE(image->Renderer(), nullptr);
    EXPECT_TRUE(image->Renderer()->Animating());
    // Switching animation off also removes the renderer, so later draws go back to the plain path.
    image->SetAnimate(false);
    EXPECT_EQ(image->Renderer(), nullptr);
}

TEST(GifImage, SettingsDefaultsAndSetters) {
    TGIFImage image;
    EXPECT_TRUE(image.Transparent());
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.DrawBackgroundColor(), clNone);
    EXPECT_EQ(image.ColorReduction(), rmQuantize);
    EXPECT_EQ(image.ReductionBits(), 8);
    EXPECT_EQ(image.DitherMode(), dmFloydSteinberg);
    EXPECT_EQ(image.Version(), gvUnknown);
    // Speeds are clamped to 0 to 1000 instead of being refused, while an invalid bit size below
    // raises an error.
    for (auto [in, stored] : {std::pair{5000, 1000}, std::pair{-3, 0}, std::pair{250, 250}}) {
        image.SetAnimationSpeed(in);
        EXPECT_EQ(image.AnimationSpeed(), stored);
    }
    try {
        image.SetReductionBits(2);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sInvalidBitSize);
    }
    int changes = 0;
    image.SetOnChange([&changes](TObject*) { ++changes; });
    image.SetWidth(70000); // out of range: 0, no change
    EXPECT_EQ(image.Width(), 0);
    image.SetWidth(30);
    // The refused width stored the 0 that was already there and sent no event, so the one change
    // comes from setting 30.
    EXPECT_EQ(changes, 1);
    // Without a handler a warning of severity error raises; others are silent.
    EXPECT_THROW(image.Warning(&image, gsError, "x"), GIFException);
    EXPECT_NO_THROW(image.Warning(&image, gsWarning, "x"));
}

TEST(GifImage, CompositeBitmapAndAssign) {
    const Bytes b = GifBuilder()
                        .header(4, 2, kColors, 1)
                        .comment("c")
                        .gce(3, 5, 2)
                        .image(1, 0, 2, 2, {3, 0, 0, 2})
                        .comment("after")
                        .trailer()
                        .bytes();
    auto image = loadGif(b);
    // The bitmap has the size of the screen, not of the frame. The 2 x 2 frame starts at column 1,
    // so columns 0 and 3 show the background, index 1. Frame row 0 is transparent then red, and
    // row 1 is red then blue.
    TBitmap* composite = image->Bitmap();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->Width(), 4);
    EXPECT_EQ(composite->Canvas()->Pixels(0, 0), clLime); // background
    EXPECT_EQ(composite->Canvas()->Pixels(1, 0), clLime); // transparent pixel
    EXPECT_EQ(composite->Canvas()->Pixels(2, 0), clRed);
    EXPECT_EQ(composite->Canvas()->Pixels(2, 1), clBlue);

    TBitmap target;
    target.Assign(image.get());
    EXPECT_EQ(target.Width(), 4);

    TGIFImage copy;
    std::vector<std::string> texts;
    // The handler sits on the source, and it is the source that reports the copying. The copy must
    // not take the handler over, as checked below.
    image->SetOnProgress([&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&,
                             const std::string& msg) { texts.push_back(msg); });
    copy.Assign(image.get());
    // The comment after the picture forms a second entry without pixels, and copying has to keep
    // it.
    ASSERT_EQ(copy.Images()->Count(), 2);
    TGIFFrame* f = copy.Images()->FrameAt(0);
    EXPECT_EQ(Bytes(f->Data(), f->Data() + f->DataSize()), (Bytes{3, 0, 0, 2}));
    // The active table becomes the copy's local table.
    EXPECT_EQ(f->ColorMap()->Count(), 4);
    ASSERT_NE(f->GraphicControlExtension(), nullptr);
    EXPECT_EQ(f->GraphicControlExtension()->Delay(), 5);
    EXPECT_EQ(copy.Images()->FrameAt(1)->Extensions()->Count(), 1);
    EXPECT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), sProgressCopying);
    EXPECT_FALSE(copy.OnProgress());

    TGIFFrame* added = copy.Add(image->Images()->FrameAt(0));
    EXPECT_EQ(copy.Images()->Count(), 3);
    // The returned pointer is the new entry at the end of the copy's own list.
    EXPECT_EQ(added, copy.Images()->FrameAt(2));
    try {
        // A header is not something the list can take, so Add refuses it by its class.
        copy.Add(copy.Header());
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sUnsupportedClass);
    }
}

TEST(GifImage, PackMovesALoneLocalTableToGlobal) {
    auto image =
        loadGif(GifBuilder().header(2, 1).image(0, 0, 2, 1, {0, 1}, kColors).trailer().bytes());
    // Builds the bitmap first, so the last check shows that Pack dropped it along with the moved
    // table.
    ASSERT_NE(image->Images()->FrameAt(0)->Bitmap(), nullptr);
    image->Pack();
    EXPECT_EQ(image->GlobalColorMap()->Count(), 4);
    EXPECT_EQ(image->Images()->FrameAt(0)->ColorMap()->Count(), 0);
    EXPECT_FALSE(image->Images()->FrameAt(0)->HasBitmap());
}

TEST(GifImage, RegistrationAndClipboard) {
    // Registers the format. The lookups below depend on it, and GifImageFinalize takes it back so
    // that later tests start without it.
    GifImageInitialize();
    EXPECT_EQ(GetFileFormats().FindExt("gif"), TGIFImage::ClassInfo());
    EXPECT_EQ(GetFileFormats().FindExt("GIF"), TGIFImage::ClassInfo());
    char name[64] = {};
    GetClipboardFormatName(CF_GIF, name, sizeof(name));
    EXPECT_STREQ(name, sGIFImageFile);
    EXPECT_EQ(GetClipboardFormats().FindFormat(CF_GIF), TGIFImage::ClassInfo());

    const Bytes b = GifBuilder().header(2, 1, kColors).image(0, 0, 2, 1, {0, 1}).trailer().bytes();
    // Clipboard data travels as a movable memory handle, which must be locked to get a pointer and
    // unlocked before it is handed on.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, b.size());
    std::memcpy(GlobalLock(mem), b.data(), b.size());
    GlobalUnlock(mem);
    TGIFImage image;
    image.LoadFromClipboardFormat(CF_GIF, mem, nullptr);
    EXPECT_EQ(image.Images()->Count(), 1);
    // Loading does not take over the handle, so the test still has to free it.
    GlobalFree(mem);
    // The format is checked first: with CF_TEXT the null handle leads to the codec's error.
    EXPECT_THROW(image.LoadFromClipboardFormat(CF_TEXT, nullptr, nullptr), GIFException);

    GifImageFinalize();
    EXPECT_EQ(GetFileFormats().FindExt("gif"), nullptr);
}

TEST(GifImage, LowColorDisplayFollowsTheScreen) {
    const int saved = ScreenBitsPerPixel();
    for (auto [bits, low] : {std::pair{8, true}, std::pair{4, true}, std::pair{24, false}}) {
        SetScreenBitsPerPixel(bits);
        // Initialization is where the screen depth is read, so it has to follow the change. Depths
        // 8 and 4 count as low, 24 does not.
        GifImageInitialize();
        EXPECT_EQ(LowColorDisplay, low) << bits;
        GifImageFinalize();
    }
    SetScreenBitsPerPixel(saved);
    // Runs once more at the restored depth, so LowColorDisplay matches the real screen again for
    // later tests.
    GifImageInitialize();
    GifImageFinalize();
}

TEST(GifImage, SampleLoadsThroughThePicture) {
    const std::string path = std::string(PICTOR_SOURCE_DIR) + "/samples/sample.gif";
    // TPicture picks the image class by file extension, so the format must be registered before
    // loading.
    GifImageInitialize();
    TPicture picture;
    picture.LoadFromFile(path);
    // The cast gives null if another class was picked for the file, and the ASSERT then stops
    // before the pointer is used.
    auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_GT(gif->Images()->Count(), 1);
    GifImageFinalize();
}

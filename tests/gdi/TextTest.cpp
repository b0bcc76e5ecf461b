// Text output through fontconfig and FreeType: placement by alignment, the
// opaque background, and Japanese text from a CJK face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GdiFixtures.h"

namespace {

struct TextCanvas {
    BitmapInfo256 info{120, -60, 32};
    SelectedBitmap bm{info};
    HFONT font;
    HGDIOBJ old;
    explicit TextCanvas(int height = -20, const char* face = "DejaVu Sans",
                        BYTE pitchAndFamily = 0) {
        Fill(bm.dc(), 0, 0, 120, 60, kWhite);
        LOGFONT lf{};
        lf.lfHeight = height;
        lf.lfPitchAndFamily = pitchAndFamily;
        lf.lfWeight = FW_NORMAL;
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
        font = CreateFontIndirect(&lf);
        old = SelectObject(bm.dc(), font);
        SetBkMode(bm.dc(), TRANSPARENT);
    }
    ~TextCanvas() {
        SelectObject(bm.dc(), old);
        DeleteObject(font);
    }
    HDC dc() const { return bm.dc(); }
    // The box of pixels darker than mid grey; empty when there are none.
    RECT inked() const {
        RECT r{1000, 1000, -1, -1};
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                COLORREF c = GetPixel(bm.dc(), x, y);
                if (GetRValue(c) < 128 && GetBValue(c) < 128) {
                    r.Left = std::min(r.Left, x);
                    r.Top = std::min(r.Top, y);
                    r.Right = std::max(r.Right, x + 1);
                    r.Bottom = std::max(r.Bottom, y + 1);
                }
            }
        return r;
    }
};

TEST(Text, AlignmentPlacesTheTextAroundTheReferencePoint) {
    const std::u16string text = u"Hx";
    struct Case {
        const char* name;
        UINT align;
        // Where the ink must lie relative to the reference point (60, 30).
        bool leftOf, rightOf, above, below;
    };
    const Case cases[] = {
        {"left-top", TA_LEFT | TA_TOP, false, true, false, true},
        {"right-bottom", TA_RIGHT | TA_BOTTOM, true, false, true, false},
        {"left-baseline", TA_LEFT | TA_BASELINE, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case, since the ink of an earlier one would widen the box.
        TextCanvas canvas;
        SetTextAlign(canvas.dc(), c.align);
        ASSERT_TRUE(TextOutW(canvas.dc(), 60, 30, reinterpret_cast<const WCHAR*>(text.data()), 2));
        RECT ink = canvas.inked();
        ASSERT_LT(ink.Left, ink.Right) << "nothing drawn";
        // The limits of 59 and 61 leave one pixel around x = 60 for blended edges. Baseline text
        // counts as above, because "Hx" has no descenders.
        if (c.rightOf) {
            EXPECT_GE(ink.Left, 59);
        }
        if (c.leftOf) {
            EXPECT_LE(ink.Right, 61);
        }
        if (c.below) {
            EXPECT_GE(ink.Top, 30);
        }
        if (c.above) {
            EXPECT_LE(ink.Bottom, 31);
        }
        // A 20-pixel face: capitals about 14 pixels high.
        EXPECT_NEAR(ink.Bottom - ink.Top, 15, 3);
    }
}

TEST(Text, OpaqueBackgroundAndTextColour) {
    TextCanvas canvas;
    // The canvas starts out TRANSPARENT, which would leave the cell white.
    SetBkMode(canvas.dc(), OPAQUE);
    SetBkColor(canvas.dc(), kGreen);
    SetTextColor(canvas.dc(), kBlue);
    const std::u16string text = u"Mm";
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), reinterpret_cast<const WCHAR*>(text.data()), 2,
                                      &extent));
    EXPECT_GT(extent.cx, 20);
    // The cell is taller than the 20-pixel character height, as it also holds the leading.
    EXPECT_NEAR(extent.cy, 23, 3);
    TextOutW(canvas.dc(), 10, 10, reinterpret_cast<const WCHAR*>(text.data()), 2);
    EXPECT_EQ(GetPixel(canvas.dc(), 11, 11), kGreen);                 // the cell's corner
    EXPECT_EQ(GetPixel(canvas.dc(), 10 + extent.cx + 2, 11), kWhite); // past its end
    // Counts pure blue alone; blended edge pixels do not match, hence the low threshold.
    int blue = 0;
    for (int y = 10; y < 10 + extent.cy; ++y)
        for (int x = 10; x < 10 + extent.cx; ++x)
            blue += GetPixel(canvas.dc(), x, y) == kBlue;
    EXPECT_GT(blue, 30);
}

// The pixels of "Ag" drawn in the face.
std::vector<COLORREF> Pixels(const char* face, BYTE pitchAndFamily = 0) {
    TextCanvas canvas(-20, face, pitchAndFamily);
    TextOutW(canvas.dc(), 4, 4, reinterpret_cast<const WCHAR*>(u"Ag"), 2);
    std::vector<COLORREF> out;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            out.push_back(GetPixel(canvas.dc(), x, y));
    return out;
}

TEST(Text, FacesNotInstalledTakeAFaceOfTheirKind) {
    constexpr BYTE kFixedPitch = 1, kRoman = 0x10, kSwiss = 0x20, kModern = 0x30;
    // Unknown names: the kind their pitch and family give.
    EXPECT_EQ(Pixels("No Such Face", kRoman), Pixels("serif"));
    EXPECT_EQ(Pixels("No Such Face", kModern), Pixels("monospace"));
    EXPECT_EQ(Pixels("No Such Face", kSwiss | kFixedPitch), Pixels("monospace"));
    EXPECT_EQ(Pixels("No Such Face", kSwiss), Pixels("sans-serif"));
    EXPECT_NE(Pixels("No Such Face", kRoman), Pixels("sans-serif"));
    // Names fontconfig takes for decorative or script faces it does not
    // have draw ordinary letters, not a dingbat or chancery font's.
    EXPECT_EQ(Pixels("Impact"), Pixels("sans-serif"));
    EXPECT_EQ(Pixels("Comic Sans MS", kSwiss), Pixels("sans-serif"));
    // Names the platform keeps as substitutes draw the faces they stand for.
    EXPECT_EQ(Pixels("Arial CE"), Pixels("Arial"));
    EXPECT_EQ(Pixels("times new roman cyr"), Pixels("Times New Roman"));
    EXPECT_EQ(Pixels("Courier New Baltic"), Pixels("Courier New"));
    EXPECT_EQ(Pixels("Helvetica"), Pixels("Arial"));
    EXPECT_EQ(Pixels("Tms Rmn"), Pixels("MS Serif"));
    EXPECT_NE(Pixels("Arial CE"), Pixels("sans-serif"));
    // A face that is there, or a metric twin of it, keeps its own letters.
    EXPECT_EQ(Pixels("Liberation Serif", kSwiss), Pixels("Times New Roman"));
    EXPECT_NE(Pixels("Arial", kRoman), Pixels("serif"));
}

// The box of ink between columns x0 and x1 of a canvas.
RECT InkBetween(const TextCanvas& canvas, int x0, int x1) {
    RECT r{1000, 1000, -1, -1};
    for (int y = 0; y < 60; ++y)
        for (int x = x0; x < x1; ++x)
            if (GetRValue(GetPixel(canvas.dc(), x, y)) < 128) {
                r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

TEST(Text, AFontsWidthWidensOrNarrowsItsCharacters) {
    // DejaVu Sans' average character (its lower-case letters and space
    // weighted by use) is about half an em: at an em of 20 pixels, a width
    // of 5 narrows the characters to half, one of 20 widens them to twice.
    auto inkWidth = [](LONG width, const char* face = "DejaVu Sans") {
        BitmapInfo256 info{120, -60, 32};
        SelectedBitmap bm{info};
        Fill(bm.dc(), 0, 0, 120, 60, kWhite);
        LOGFONT lf{};
        lf.lfHeight = -20;
        lf.lfWidth = width;
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
        HFONT font = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(bm.dc(), font);
        SetBkMode(bm.dc(), TRANSPARENT);
        TextOutW(bm.dc(), 2, 10, reinterpret_cast<const WCHAR*>(u"HH"), 2);
        int left = 1000, right = -1;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                if (GetRValue(GetPixel(bm.dc(), x, y)) < 128)
                    left = std::min(left, x), right = std::max(right, x + 1);
        SelectObject(bm.dc(), old);
        DeleteObject(font);
        return right - left;
    };
    const int natural = inkWidth(0);
    ASSERT_GT(natural, 20);
    EXPECT_NEAR(inkWidth(5), natural / 2.0, natural * 0.1);
    EXPECT_NEAR(inkWidth(20), natural * 2.0, natural * 0.1);
    EXPECT_NEAR(inkWidth(-20), natural * 2.0, natural * 0.1);
    // Arial's average is 0.441 em, and its stand-in's letters have its
    // widths (though the stand-in stores another average): 9 pixels at an
    // em of 20 is the natural width.
    EXPECT_NEAR(inkWidth(9, "Arial"), inkWidth(0, "Arial"), 2);
}

TEST(Text, VerticalAdvancesMoveTheNextCharactersUp) {
    // ETO_PDY: advances in pairs, across then up.
    TextCanvas canvas;
    const INT advances[] = {30, 12, 30, 12, 30, 0};
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), 4, 30, ETO_PDY, nullptr,
                            reinterpret_cast<const WCHAR*>(u"III"), 3, advances));
    const RECT first = InkBetween(canvas, 0, 30), second = InkBetween(canvas, 30, 60),
               third = InkBetween(canvas, 60, 90);
    ASSERT_GT(first.Bottom, first.Top);
    EXPECT_EQ(second.Top, first.Top - 12);
    EXPECT_EQ(third.Top, first.Top - 24);
    EXPECT_EQ(third.Bottom - third.Top, first.Bottom - first.Top);
}

TEST(Text, JapaneseComesFromAFaceThatHasIt) {
    // The Latin face lacks these characters; a CJK face draws them.
    TextCanvas canvas(-24);
    const std::u16string text = u"日本語";
    ExtTextOutW(canvas.dc(), 4, 4, 0, nullptr, reinterpret_cast<const WCHAR*>(text.data()), 3,
                nullptr);
    RECT ink = canvas.inked();
    ASSERT_LT(ink.Left, ink.Right) << "no glyphs: is fonts-noto-cjk installed?";
    EXPECT_GE(ink.Right - ink.Left, 60); // three full-width characters
    EXPECT_GE(ink.Bottom - ink.Top, 18);
    // With advances given, the characters spread out.
    TextCanvas spread(-24);
    // The third character starts at 4 + 2 * 36 = 76 and is about 24 wide, so the ink ends near
    // 100, still within the 120-pixel canvas.
    const INT dx[] = {36, 36, 36};
    ExtTextOutW(spread.dc(), 4, 4, 0, nullptr, reinterpret_cast<const WCHAR*>(text.data()), 3, dx);
    EXPECT_GE(spread.inked().Right - spread.inked().Left, 90);
}

TEST(Text, ClippedTextStaysInItsRectangle) {
    TextCanvas canvas(-40);
    const std::u16string text = u"WWWW";
    // Letters 40 pixels high drawn from (0, 0) run past this rectangle on every side, so missing
    // clipping would show at each edge.
    RECT clip{10, 10, 40, 30};
    ExtTextOutW(canvas.dc(), 0, 0, ETO_CLIPPED, &clip, reinterpret_cast<const WCHAR*>(text.data()),
                4, nullptr);
    RECT ink = canvas.inked();
    ASSERT_LT(ink.Left, ink.Right);
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Right, 40);
    EXPECT_GE(ink.Top, 10);
    EXPECT_LE(ink.Bottom, 30);
}

} // namespace

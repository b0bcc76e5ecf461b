// SetTextJustification: the break extra widens the text by exactly that
// much, over its spaces only, until it is turned off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "GdiFixtures.h"

namespace {

struct Canvas {
    BitmapInfo256 info{300, -40, 32};
    SelectedBitmap bm{info};
    HFONT font;
    HGDIOBJ old;
    Canvas() {
        LOGFONT lf{};
        lf.lfHeight = -16;
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "DejaVu Sans");
        font = CreateFontIndirect(&lf);
        old = SelectObject(bm.dc(), font);
        SetBkMode(bm.dc(), TRANSPARENT);
    }
    ~Canvas() {
        SelectObject(bm.dc(), old);
        DeleteObject(font);
    }
    int Width(const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(bm.dc(), reinterpret_cast<const WCHAR*>(s.data()), int(s.size()),
                              &size);
        return size.cx;
    }
    // The rightmost inked column of the text drawn at x = 0.
    int InkRight(const std::u16string& s) {
        Fill(bm.dc(), 0, 0, 300, 40, kWhite);
        ExtTextOutW(bm.dc(), 0, 0, 0, nullptr, reinterpret_cast<const WCHAR*>(s.data()),
                    UINT(s.size()), nullptr);
        int right = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if (GetPixel(bm.dc(), x, y) != kWhite)
                    right = std::max(right, x);
        return right;
    }
};

TEST(TextJustification, BreakExtraWidensTheTextOverItsSpaces) {
    Canvas c;
    const std::u16string spaced = u"ab cd ef", solid = u"abcdef";
    const int plain = c.Width(spaced), plainSolid = c.Width(solid), plainInk = c.InkRight(spaced);
    ASSERT_TRUE(SetTextJustification(c.bm.dc(), 21, 2));
    EXPECT_EQ(c.Width(spaced), plain + 21);
    EXPECT_EQ(c.Width(solid), plainSolid); // no break characters: nothing to widen
    EXPECT_EQ(c.InkRight(spaced), plainInk + 21);
    ASSERT_TRUE(SetTextJustification(c.bm.dc(), 0, 0));
    EXPECT_EQ(c.Width(spaced), plain);
}

} // namespace

// Symbol fonts: a code of Wingdings or MT Extra draws the Unicode character
// it stands for, not the Latin letter of the same code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GdiFixtures.h"

namespace {

// The pixels of `text` drawn in `face` at 24 px on white.
std::vector<COLORREF> Drawn(const char* face, const std::u16string& text) {
    BitmapInfo256 info{60, -40, 32};
    SelectedBitmap bm{info};
    Fill(bm.dc(), 0, 0, 60, 40, kWhite);
    LOGFONT lf{};
    lf.lfHeight = -24;
    lf.lfCharSet = SYMBOL_CHARSET;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(bm.dc(), font);
    SetBkMode(bm.dc(), TRANSPARENT);
    ExtTextOutW(bm.dc(), 4, 4, 0, nullptr, reinterpret_cast<const WCHAR*>(text.data()),
                UINT(text.size()), nullptr);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            pixels.push_back(GetPixel(bm.dc(), x, y));
    SelectObject(bm.dc(), old);
    DeleteObject(font);
    return pixels;
}

TEST(SymbolFonts, CodesDrawTheCharactersTheyStandFor) {
    struct Case {
        const char* face;
        std::u16string code, character;
    };
    const Case cases[] = {
        {"MT Extra", u"L", u"\u22EF"},       // midline ellipsis
        {"Wingdings", u"\u00FC", u"\u2713"}, // check mark
        {"Wingdings", u"\uF06E", u"\u25A0"}, // through the private-use range
        {"WingDings   ", u"J", u"\u263A"},   // name padded, other case
    };
    const std::vector<COLORREF> blank = Drawn("DejaVu Sans", u" ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face + std::string(" ") + std::to_string(int(c.code[0])));
        std::vector<COLORREF> mapped = Drawn(c.face, c.code);
        EXPECT_NE(mapped, blank) << "nothing drawn: is fonts-symbola installed?";
        EXPECT_EQ(mapped, Drawn(c.face, c.character));
        // The Latin letter of the same code in an ordinary face looks otherwise.
        EXPECT_NE(mapped, Drawn("DejaVu Sans", c.code));
    }
    // Other faces keep their letters.
    EXPECT_NE(Drawn("DejaVu Sans", u"L"), Drawn("DejaVu Sans", u"\u22EF"));
}

} // namespace

// Symbol fonts: a code of Wingdings, Wingdings 2 or 3 or MT Extra draws the
// Unicode character it stands for, not the Latin letter of the same code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GdiFixtures.h"
#include "base/gdi/GdiPrivate.h"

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
        {"MT Extra", u"L", u"\u22EF"},             // midline ellipsis
        {"Wingdings", u"\u00FC", u"\u2713"},       // check mark
        {"Wingdings", u"\uF06E", u"\u25A0"},       // through the private-use range
        {"WingDings   ", u"J", u"\u263A"},         // name padded, other case
        {"Wingdings 2", u"P", u"\U0001F5F8"},      // light check mark
        {"Wingdings 2", u"i", u"\u24EA"},          // circled digit zero
        {"Wingdings 2", u"\uF036", u"\U0001F5B6"}, // printer icon
        {"Wingdings 3", u"\u00C5", u"\U0001F844"}, // heavy leftwards arrow
        // Each character from a face that has it: Symbola, then DejaVu Sans.
        {"Wingdings 3", u"!p", u"\u2B60\u25B2"},
        {"MT Extra", u"D", u"\u019B"},      // lambda with stroke
        {"MT Extra", u"\u00A1", u"\u211D"}, // double-struck R
        {"MT Extra", u"v", u"\u2192"},      // vector arrow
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
    // Other faces keep their letters, and so do the codes a table leaves out.
    EXPECT_NE(Drawn("DejaVu Sans", u"L"), Drawn("DejaVu Sans", u"\u22EF"));
    EXPECT_EQ(Drawn("Wingdings 2", u"Y"), Drawn("DejaVu Sans", u"Y"));
}

TEST(SymbolFonts, MtExtraArrowIsASpacingCharacterInsideItsCell) {
    // The equation editors place the arrow themselves, over the letters
    // before it: it takes its own width and stays within its line, where a
    // combining accent would have none and sit above the line.
    const std::vector<COLORREF> arrow = Drawn("MT Extra", u"v");
    int top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (arrow[std::size_t(y) * 60 + std::size_t(x)] != kWhite)
                top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(bottom, 0) << "nothing drawn";
    EXPECT_GE(top, 4 + 24 / 4) << "above the line's letters";
    EXPECT_LE(bottom, 4 + 24) << "below the line";
    EXPECT_NE(Drawn("MT Extra", u"vv"), arrow) << "no width of its own";
}

TEST(SymbolFonts, EveryMappedCodeIsDrawn) {
    // Every character the tables give must come from an installed face.
    const std::vector<COLORREF> blank = Drawn("DejaVu Sans", u" ");
    for (const char* face : {"Wingdings", "Wingdings 2", "Wingdings 3", "MT Extra"}) {
        LOGFONT lf{};
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
        int mapped = 0;
        for (char32_t code = 0x21; code <= 0xFF; ++code) {
            std::u32string text(1, code);
            gdidetail::MapSymbolFontText(lf, text);
            if (text[0] == code)
                continue;
            ++mapped;
            std::u16string units;
            if (text[0] >= 0x10000)
                units = {char16_t(0xD800 + ((text[0] - 0x10000) >> 10)),
                         char16_t(0xDC00 + ((text[0] - 0x10000) & 0x3FF))};
            else
                units = {char16_t(text[0])};
            EXPECT_NE(Drawn("DejaVu Sans", units), blank)
                << face << " " << std::hex << int(code) << " as U+" << int(text[0]);
        }
        EXPECT_GT(mapped, 50) << face;
    }
}

} // namespace

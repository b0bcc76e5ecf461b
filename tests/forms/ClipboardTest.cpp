// The clipboard: global-memory formats by number and by registered name,
// batching between Open and Close, graphics in and out, and emptying.
#include <QFontDatabase>
#include <cstring>

#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "tests/forms/FormsTestSupport.h"
#include "ui/forms/Clipboard.h"

namespace {

// Passes byte strings through the clipboard as global memory and reads them back, then does the
// same with a bitmap and finally checks font substitution. block() copies a string into a moveable
// handle, which the tests hand to SetAsHandle and do not free; contents() turns a handle back into
// a string for comparison. The clipboard object is shared by the tests, so those that fill it
// clear it at the end.
HGLOBAL block(const std::string& bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
}

// The length comes from GlobalSize, not from a terminator, so the comparisons need it to equal the
// size allocated. The handle is only read here, not freed.
std::string contents(HANDLE mem) {
    const auto* p = static_cast<const char*>(GlobalLock(mem));
    std::string s(p, GlobalSize(mem));
    GlobalUnlock(mem);
    return s;
}

TEST_F(FormsTest, ClipboardCarriesGlobalMemoryFormats) {
    TClipboard& clip = Clipboard();
    // Registered format numbers lie between 0xC000 and 0xFFFF, so the cast to 16 bits loses
    // nothing.
    const auto gif = static_cast<std::uint16_t>(RegisterClipboardFormat("GIF 画像"));
    const auto other = static_cast<std::uint16_t>(RegisterClipboardFormat("other test format"));

    clip.SetAsHandle(gif, block("GIF89a..."));
    EXPECT_TRUE(clip.HasFormat(gif));
    HANDLE h = clip.GetAsHandle(gif);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(contents(h), "GIF89a...");
    // A second SetAsHandle outside Open/Close starts a new content.
    clip.SetAsHandle(other, block("x"));
    EXPECT_FALSE(clip.HasFormat(gif));
    EXPECT_TRUE(clip.HasFormat(other));

    // Inside the pair the second format joins the first; without it "two" would replace "one", as
    // the calls above show.
    clip.Open();
    clip.SetAsHandle(gif, block("one"));
    clip.SetAsHandle(other, block("two"));
    clip.Close();
    EXPECT_EQ(contents(clip.GetAsHandle(gif)), "one");
    EXPECT_EQ(contents(clip.GetAsHandle(other)), "two");

    clip.Clear();
    EXPECT_FALSE(clip.HasFormat(gif));
    EXPECT_EQ(clip.GetAsHandle(gif), nullptr);
}

TEST_F(FormsTest, ClipboardTakesAGraphicAndGivesItToAPicture) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    // Unequal sides make swapped width and height show up.
    bmp.SetSize(7, 5);
    Clipboard().Assign(&bmp);
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    BITMAP info{};
    // GetObject returns 0 on failure, which would leave info zeroed.
    ASSERT_NE(GetObject(Clipboard().GetAsHandle(CF_BITMAP), sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 5);

    TPicture picture;
    picture.Assign(&Clipboard());
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(picture.Height(), 5);
    Clipboard().Clear();
}

TEST(Fonts, WindowsNamesFallBackToPresentFontsOfTheSameRole) {
    // This test has no fixture, and QFontDatabase needs the application object.
    EnsureApplication();
    for (const char* name : {"Tahoma", "MS Sans Serif", "No Such Font 123"}) {
        const std::string family = ResolveFontFamily(name);
        EXPECT_TRUE(QFontDatabase::hasFamily(QString::fromStdString(family))) << name;
    }
    const std::string japanese = ResolveFontFamily("ＭＳ Ｐゴシック");
    const bool cjkInstalled = !QFontDatabase::families(QFontDatabase::Japanese).isEmpty();
    // Without a Japanese font there is nothing to fall back to; the checks above have already run.
    if (!cjkInstalled)
        GTEST_SKIP() << "no Japanese font installed (Debian: fonts-noto-cjk)";
    EXPECT_TRUE(QFontDatabase::writingSystems(QString::fromStdString(japanese))
                    .contains(QFontDatabase::Japanese))
        << japanese;
}

// The families asked of fontconfig are the ones Qt's database has: every
// family it lists, and the names the fallbacks ask about, present or not.
TEST(Fonts, InstalledFamiliesAreTheOnesQtsDatabaseHas) {
    EnsureApplication();
    std::vector<std::string> names = {"Tahoma",
                                      "tahoma",
                                      "MS Sans Serif",
                                      "Segoe UI",
                                      "Arial",
                                      "Courier New",
                                      "Times New Roman",
                                      "ＭＳ Ｐゴシック",
                                      "Meiryo",
                                      "DejaVu Sans",
                                      "dejavu sans",
                                      "DejaVuSans",
                                      "DejaVu Sans Mono",
                                      "DejaVu Sans Condensed",
                                      "Noto Sans",
                                      "Noto Sans CJK JP",
                                      "Liberation Serif",
                                      "sans-serif",
                                      "Monospace",
                                      "C059",
                                      "Nimbus Sans",
                                      "No Such Font 123",
                                      ""};
    // Qt lists a family of several foundries once per foundry, as "Name
    // [foundry]": the plain name is what a form asks for.
    for (const QString& family : QFontDatabase::families())
        names.push_back(family.section(QStringLiteral(" ["), 0, 0).toStdString());
    for (const std::string& name : names) {
        EXPECT_EQ(FontFamilyInstalled(name), QFontDatabase::hasFamily(QString::fromStdString(name)))
            << "\"" << name << "\"";
    }
}

} // namespace

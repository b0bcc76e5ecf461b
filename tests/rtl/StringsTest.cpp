#include <cerrno>
#include <gtest/gtest.h>

#include "base/rtl/Strings.h"

namespace {

TEST(Format, Conversions) {
    EXPECT_EQ(Format("拡張子 .%s の画像形式は処理できません", {"png"}),
              "拡張子 .png の画像形式は処理できません");
    EXPECT_EQ(Format("JPEG エラー #%d", {53}), "JPEG エラー #53");
    EXPECT_EQ(Format("%s を %s に代入することはできません", {"A", "B"}),
              "A を B に代入することはできません");
    EXPECT_EQ(Format("%5d|%-4s|%x|%X|%%|%.2f", {-42, "ab", 255u, 255, 1.005}),
              "  -42|ab  |ff|FF|%|1.00");
    EXPECT_EQ(Format("%d %s", {7}), "7 %s")
        << "a missing argument leaves the conversion as written";
    EXPECT_EQ(Format("%s", {std::string("")}), "");
    EXPECT_EQ(Format("%3s|%.1s", {"日", "日本"}), "  日|日") << "width counts code points";
}

TEST(Strings, AnsiLowerCaseIsLocaleIndependent) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"PNG", "png"},
        {"Jpg", "jpg"},
        {"ÄÖÜ", "äöü"},
        {"ΑΒΓ", "αβγ"},
        {"ДОМ", "дом"},
        {"ＰＮＧ", "ｐｎｇ"},
        {"日本", "日本"},
        {"\xFF"
         "A",
         "\xFF"
         "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiLowerCase(c.in), c.out) << c.in;
}

TEST(Strings, FileNameParts) {
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/a/photo.JPG", "photo.JPG", ".JPG"}, {"/a.b/picture", "picture", ""},
        {"x.tar.gz", "x.tar.gz", ".gz"},       {"/dir/", "", ""},
        {".hidden", ".hidden", ".hidden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("rel/x.png").front(), '/');
}

TEST(Strings, SystemErrorTextLosesTrailingDotsAndSpaces) {
    std::string text = SysErrorMessage(ENOENT);
    EXPECT_EQ(text, "No such file or directory");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
}

TEST(Strings, CodePoints) {
    EXPECT_EQ(Utf8Length("日本a"), 3u);
    EXPECT_EQ(LastCodePoint("ませんa"), U'a');
    EXPECT_EQ(LastCodePoint("できません"), U'ん');
    EXPECT_EQ(LastCodePoint(""), 0u);
    // E3 81 opens a three-byte sequence that lacks its third byte, so the answer is the bare value
    // 0x81.
    EXPECT_EQ(LastCodePoint("abc\xE3\x81"), 0x81u) << "a cut sequence counts as its last byte";
}

} // namespace

// Paths keep the bytes of names that are not UTF-8, both ways.

#include "ui/shell/NativePaths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* name;
    QByteArray bytes;
    QString shown; // with U+FFFD for each byte that is not UTF-8
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class NativePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePaths, RoundTripAndDisplay) {
    const PathCase& c = GetParam();
    const QString path = PathFromNative(c.bytes);
    EXPECT_EQ(NativeFromPath(path), c.bytes);
    EXPECT_EQ(DisplayPath(path), c.shown);
}

const QString R = QString(QChar::ReplacementCharacter);

INSTANTIATE_TEST_SUITE_P(
    Bytes, NativePaths,
    ::testing::Values(PathCase{"ascii", "/tmp/a.txt", "/tmp/a.txt"},
                      PathCase{"utf8", "/tmp/写真 é 😀", QString::fromUtf8("/tmp/写真 é 😀")},
                      PathCase{"ffFe", "inv\xff\xfeutf8.txt", "inv" + R + R + "utf8.txt"},
                      PathCase{"latin1", "dir\xe9latin1", "dir" + R + "latin1"},
                      PathCase{"truncatedAtEnd", "a\xe5\x86", "a" + R + R},
                      PathCase{"overlong", "\xc0\xaf", R + R},
                      PathCase{"encodedSurrogate", "\xed\xb0\x80", R + R + R},
                      PathCase{"aboveUnicode", "\xf4\x90\x80\x80", R + R + R + R},
                      PathCase{"loneContinuation", "x\x80y", "x" + R + "y"}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

} // namespace

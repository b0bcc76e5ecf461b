/*
 * Checks how the string list splits and joins text, and how the pointer list treats bad indexes,
 * null entries and reordering.
 */
#include <gtest/gtest.h>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Lists.h"

namespace {

TEST(StringList, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
    TStringList list;
    // Holds all three line breaks, CR LF, CR and LF. The pair counts as one break, while the two
    // LF in a row yield the empty fifth line.
    list.SetText("a\r\nb\rc\nd\n\ne");
    ASSERT_EQ(list.Count(), 6);
    const char* want[] = {"a", "b", "c", "d", "", "e"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list[i], want[i]);
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    list.SetText("only\r\n");
    EXPECT_EQ(list.Count(), 1) << "a final line break adds no empty line";
}

TEST(List, IndexErrorsRaise) {
    TList list;
    int a = 1, b = 2;
    list.Add(&a);
    list.Add(nullptr);
    list.Add(&b);
    EXPECT_THROW(list.Get(3), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    try {
        list.Delete(5);
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "リストのインデックスが範囲を超えています (5)");
    }
    // Drops the null entry and leaves a, b. Move then gives b, a, which is why Remove finds a at
    // index 1 and returns -1 the second time.
    list.Pack();
    EXPECT_EQ(list.Count(), 2);
    list.Move(0, 1);
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list.Remove(&a), 1);
    EXPECT_EQ(list.Remove(&a), -1);
}

} // namespace

// System colours, MulDiv, global memory, clipboard formats and the clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "tests/gdi/GdiFixtures.h"

namespace {

// Checks what a GDI-style system layer reports: colours, rounding, memory handles, clipboard
// format numbers and millisecond clocks. The tests do not depend on each other, but some of what
// they touch outlives a test body. The colour table is changed and then put back, and registered
// formats stay registered. Expected values sit in small tables where there are many, and otherwise
// follow the calls step by step, so the order inside a test matters.
TEST(SystemColors, StandardDefaults) {
    struct Case {
        int index;
        COLORREF expected;
    } cases[] = {
        {COLOR_BTNFACE, RGB(240, 240, 240)},
        {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_HIGHLIGHT, RGB(0, 120, 215)},
        {COLOR_HIGHLIGHTTEXT, kWhite},
        {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_BTNHIGHLIGHT, kWhite},
        {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_3DLIGHT, RGB(227, 227, 227)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109)},
        {COLOR_INFOBK, RGB(255, 255, 225)},
        {COLOR_INFOTEXT, kBlack},
        {COLOR_MENU, RGB(240, 240, 240)},
        {COLOR_MENUTEXT, kBlack},
        {COLOR_BTNTEXT, kBlack},
        {COLOR_HOTLIGHT, RGB(0, 102, 204)},
        {COLOR_APPWORKSPACE, RGB(171, 171, 171)},
        {COLOR_MENUBAR, RGB(240, 240, 240)},
        {25, 0},
        {31, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSysColor(c.index), c.expected) << "index " << c.index;
    LOGBRUSH lb{};
    ASSERT_EQ(GetObject(GetSysColorBrush(COLOR_HIGHLIGHT), sizeof(lb), &lb), int(sizeof(lb)));
    EXPECT_EQ(lb.lbColor, RGB(0, 120, 215));
    // GetSysColor gives 0 for an index without a colour, which is also black. The missing brush is
    // what tells index 25 from a black entry such as COLOR_WINDOWTEXT.
    EXPECT_EQ(GetSysColorBrush(25), nullptr);
    const int element = COLOR_BTNFACE;
    const COLORREF value = RGB(1, 2, 3);
    SetSysColors(1, &element, &value);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), value);
    // The colours are shared by the whole process, so without this reset later tests would draw
    // with RGB(1, 2, 3).
    ResetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
}

// The quotient is rounded, not truncated: 10*3/4 is 7.5 and gives 8, and -7.5 gives -8. A zero
// divisor or a result beyond int gives -1, which is also a proper result for -1*1/2. The INT_MAX
// row needs a product wider than 32 bits before the division.
TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsWithMinusOne) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 3, 4, 8},       {-10, 3, 4, -8},
        {10, -3, 4, -8},     {1, 1, 2, 1},
        {-1, 1, 2, -1},      {7, 96, 96, 7},
        {100, 120, 96, 125}, {5, 1, 0, -1},
        {INT_MAX, 2, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(GlobalMemory, LockSizeUnlockFree) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 10u);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[9], 0);
    p[0] = 42;
    // A second lock returns the same address and raises the count to 2, so two unlocks are needed.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h)); // one lock remains
    // GlobalUnlock returns false both on failure and when the count reaches zero, and the last
    // error tells them apart. Setting an error first proves that the call itself wrote
    // ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[0], 42);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    // On failure GlobalFree hands the handle back, and on success it returns null.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, std::size_t(1) << 62), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(ClipboardFormats, RegisteredNamesGetStableNumbersFromC000) {
    UINT a = RegisterClipboardFormat("Pictor Test Format");
    UINT b = RegisterClipboardFormat("pictor test FORMAT");
    UINT c = RegisterClipboardFormat("Pictor Other Format");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    char name[64] = {};
    // The length leaves out the terminating zero: 6 + 1 + 4 + 1 + 6 = 18.
    EXPECT_EQ(GetClipboardFormatName(a, name, sizeof(name)), 18);
    EXPECT_STREQ(name, "Pictor Test Format");
    // Predefined formats such as CF_DIB have no registered name, so the length is 0.
    EXPECT_EQ(GetClipboardFormatName(CF_DIB, name, sizeof(name)), 0);
}

TEST(Clocks, CountMillisecondsOfRealTimeAndAgree) {
    const std::uint64_t a = GetTickCount64();
    const DWORD t0 = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint64_t b = GetTickCount64();
    const DWORD t1 = timeGetTime();
    // A sleep of 30 ms is at least 29 ticks of a millisecond clock on both.
    EXPECT_GE(b - a, 29u);
    // Subtracting as DWORD stays right across a wrap: from 0xFFFFFFF0 to 0x0000000E is 30.
    EXPECT_GE(DWORD(t1 - t0), 29u);
    // Both count from the same start: read one after the other, they agree
    // to well under the sleep (the 32-bit one wraps with the low bits).
    EXPECT_LT(DWORD(t1 - DWORD(b)), 30u);
}

} // namespace

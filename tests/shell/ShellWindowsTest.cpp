// The window functions over registered widgets, and the version test.

#include "ui/shell/ShellWindows.h"
#include "tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Gives plain widgets window handles and checks that searching, ancestry, style words and messages
// follow the widget tree behind those handles. Handles come from RegisterWindowHandle and stop
// being found once their widget is deleted. The version test stands apart: it needs no widget and
// is driven by an environment variable.
class ShellWindowsTest : public ::testing::Test {
protected:
    // A QWidget cannot be constructed without an application object, so this has to run before the
    // first test.
    static void SetUpTestSuite() { EnsureApplication(); }
};

TEST_F(ShellWindowsTest, FindWindowExWalksDirectChildrenByClassAndName) {
    QWidget top;
    const HWND topWnd = RegisterWindowHandle(&top, "Top");
    auto* a = new QWidget(&top);
    auto* plain = new QWidget(&top); // no window of its own: its children count as top's
    auto* b = new QWidget(plain);
    auto* c = new QWidget(&top);
    auto* grandchild = new QWidget(a);
    const HWND aWnd = RegisterWindowHandle(a, "Item");
    const HWND bWnd = RegisterWindowHandle(b, "Item");
    const HWND cWnd = RegisterWindowHandle(c, "Other");
    const HWND gWnd = RegisterWindowHandle(grandchild, "Item");
    b->setWindowTitle("named");

    // A null second handle starts at the first child, and a found handle passed back continues
    // behind it. A null class or name matches anything, so the search for "named" is decided by
    // the title alone.
    EXPECT_EQ(FindWindowExW(topWnd, nullptr, u"Item", nullptr), aWnd);
    EXPECT_EQ(FindWindowExW(topWnd, aWnd, u"Item", nullptr), bWnd);
    EXPECT_EQ(FindWindowExW(topWnd, bWnd, u"Item", nullptr), nullptr); // not the grandchild
    EXPECT_EQ(FindWindowExW(topWnd, nullptr, u"Other", nullptr), cWnd);
    EXPECT_EQ(FindWindowExW(topWnd, nullptr, nullptr, u"named"), bWnd);
    EXPECT_EQ(FindWindowExW(topWnd, nullptr, u"Missing", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(aWnd, nullptr, u"Item", nullptr), gWnd);

    EXPECT_TRUE(IsChild(topWnd, aWnd));
    // Ancestry reaches any depth, unlike the search above, which stops at top's own level.
    EXPECT_TRUE(IsChild(topWnd, gWnd));
    EXPECT_FALSE(IsChild(aWnd, topWnd));
    EXPECT_FALSE(IsChild(topWnd, topWnd));
    EXPECT_FALSE(IsChild(cWnd, gWnd));

    delete a; // its handle and its child's die with it
    EXPECT_EQ(FindWindowExW(topWnd, nullptr, u"Item", nullptr), bWnd);
    EXPECT_FALSE(IsChild(topWnd, gWnd));
    // The handle is stale here: its widget was deleted along with its parent, and a search under
    // it finds nothing.
    EXPECT_EQ(FindWindowExW(gWnd, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ShellWindowsTest, SetWindowLongAnnouncesTheChangeAndReturnsTheOldWord) {
    QWidget w;
    const HWND wnd = RegisterWindowHandle(&w, "Styled", WS_CHILD | 0x0001, WS_EX_TOOLWINDOW);
    struct Seen {
        UINT message;
        WPARAM which;
        LONG oldStyle, newStyle;
    };
    std::vector<Seen> seen;
    SetWindowMessageHandler(wnd, [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_STYLECHANGING || m == WM_STYLECHANGED) {
            // The parameter points to a STYLESTRUCT only for these two messages, so the cast must
            // stay behind the check. The fields are copied because the structure belongs to the
            // sender.
            const auto* s = reinterpret_cast<const STYLESTRUCT*>(lp);
            seen.push_back({m, wp, s->styleOld, s->styleNew});
        }
        return 0;
    });

    EXPECT_EQ(GetWindowLongW(wnd, GWL_STYLE), WS_CHILD | 0x0001);
    EXPECT_EQ(GetWindowLongW(wnd, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    EXPECT_EQ(SetWindowLongW(wnd, GWL_STYLE, WS_CHILD | 0x4001), WS_CHILD | 0x0001);
    EXPECT_EQ(GetWindowLongW(wnd, GWL_STYLE), WS_CHILD | 0x4001);
    // Must be an ASSERT, since the next lines index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_STYLECHANGING);
    EXPECT_EQ(seen[1].message, WM_STYLECHANGED);
    for (const Seen& s : seen) {
        // The index is negative and WPARAM is unsigned, so it is cast back to int before
        // comparing.
        EXPECT_EQ(int(s.which), GWL_STYLE);
        EXPECT_EQ(s.oldStyle, WS_CHILD | 0x0001);
        EXPECT_EQ(s.newStyle, WS_CHILD | 0x4001);
    }
    EXPECT_EQ(GetWindowLongW(wnd, 0), 0); // not a style index
    EXPECT_EQ(SendMessageW(nullptr, WM_COMMAND, 1, 0), 0);
    EXPECT_EQ(GetWindowLongW(nullptr, GWL_STYLE), 0);
    EXPECT_EQ(SetWindowLongW(nullptr, GWL_STYLE, 1), 0);
}

TEST_F(ShellWindowsTest, VersionTestFollowsTheEnvironmentSetting) {
    struct Case {
        const char* setting; // null: unset
        int major, minor;
        bool atLeastSix;
    };
    // A setting has to be one number or two joined by a dot; a lone major gets minor 0. Everything
    // else falls back to 10.0 as a whole: "5.1.2600" is not shortened to 5.1.
    const Case cases[] = {
        {nullptr, 10, 0, true},    {"", 10, 0, true},   {"5.1", 5, 1, false}, {"6", 6, 0, true},
        {"6.0", 6, 0, true},       {"5", 5, 0, false},  {"6.1", 6, 1, true},  {"junk", 10, 0, true},
        {"5.1.2600", 10, 0, true}, {"-1", 10, 0, true},
    };
    for (const Case& c : cases) {
        // The variable changes within one process, so the functions have to read it again for each
        // case; a value kept from the first would fail at "5.1".
        if (c.setting)
            ::setenv("FOLIUM_WINDOWS_VERSION", c.setting, 1);
        else
            ::unsetenv("FOLIUM_WINDOWS_VERSION");
        const char* label = c.setting ? c.setting : "(unset)";
        EXPECT_EQ(Win32MajorVersion(), c.major) << label;
        EXPECT_EQ(Win32MinorVersion(), c.minor) << label;
        EXPECT_EQ(CheckWin32Version(6, 0), c.atLeastSix) << label;
        EXPECT_TRUE(CheckWin32Version(c.major, c.minor)) << label;
        // One minor step higher must fail even though the major is equal, so 5.1 satisfies 5.1 but
        // not 5.2.
        EXPECT_FALSE(CheckWin32Version(c.major, c.minor + 1)) << label;
    }
    ::unsetenv("FOLIUM_WINDOWS_VERSION");
}

} // namespace

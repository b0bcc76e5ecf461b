// Window functions over the window registry of the forms layer.
// The version test reads the environment each time, so a test can change it.

#include "ui/shell/ShellWindows.h"

#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

std::string narrow(LPCWSTR text) {
    return QString::fromUtf16(text).toStdString();
}

// Yields the whole pair or the whole default: "5.1" gives {5, 1} and "6" gives {6, 0}, while
// "6.x", "-1" or "10.0.1" gives {10, 0}, never a half-parsed mix.
std::pair<int, int> reportedVersion() {
    constexpr std::pair<int, int> kDefault{10, 0};
    const char* setting = std::getenv("FOLIUM_WINDOWS_VERSION");
    if (!setting || !*setting)
        return kDefault;
    // Splitting keeps empty parts, so parts[0] exists even for a blank setting, and "5." has an
    // empty minor that fails to parse.
    const QStringList parts = QString::fromUtf8(setting).trimmed().split(QLatin1Char('.'));
    if (parts.size() > 2)
        return kDefault;
    // okMinor starts true because no parse sets it when the minor part is absent.
    bool okMajor = false, okMinor = true;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts.size() == 2 ? parts[1].toInt(&okMinor) : 0;
    if (!okMajor || !okMinor || major < 0 || minor < 0)
        return kDefault;
    return {major, minor};
}

} // namespace

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    if (!IsWindowHandle(parent))
        return nullptr;
    const std::string wantedClass = className ? narrow(className) : std::string();
    const QString wantedName = windowName ? QString::fromUtf16(windowName) : QString();
    // With a childAfter that is not a direct child of parent, this stays false and the search ends
    // in null.
    bool started = childAfter == nullptr;
    for (HWND child : WindowChildren(parent)) {
        if (!started) {
            started = child == childAfter;
            continue;
        }
        // A null className matches any class, but an empty one is still compared.
        if (className && WindowClassName(child) != wantedClass)
            continue;
        if (windowName) {
            const QWidget* w = WidgetFromHandle(child);
            // A child without a widget has no title to compare, so it fails any given name, even
            // an empty one.
            if (!w || w->windowTitle() != wantedName)
                continue;
        }
        return child;
    }
    return nullptr;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindowHandle(window))
        return 0;
    return CallWindowMessageHandler(window, message, wParam, lParam);
}

LONG GetWindowLongW(HWND window, int index) {
    if (!IsWindowHandle(window))
        return 0;
    return WindowLongValue(window, index);
}

LONG SetWindowLongW(HWND window, int index, LONG newLong) {
    if (!IsWindowHandle(window) || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    const LONG old = WindowLongValue(window, index);
    // The handler gets this struct by address and may alter styleNew before it is stored; the
    // return value comes from the separate copy in old.
    STYLESTRUCT change{old, newLong};
    CallWindowMessageHandler(window, WM_STYLECHANGING, WPARAM(index),
                             reinterpret_cast<LPARAM>(&change));
    StoreWindowLongValue(window, index, change.styleNew);
    // The handler may have destroyed the window; only a live one hears more.
    if (IsWindowHandle(window))
        CallWindowMessageHandler(window, WM_STYLECHANGED, WPARAM(index),
                                 reinterpret_cast<LPARAM>(&change));
    return old;
}

BOOL IsChild(HWND parent, HWND window) {
    // A window does not count as its own child.
    if (!IsWindowHandle(parent) || !IsWindowHandle(window) || parent == window)
        return FALSE;
    return IsDescendantWindow(parent, window) ? TRUE : FALSE;
}

int Win32MajorVersion() {
    return reportedVersion().first;
}
int Win32MinorVersion() {
    return reportedVersion().second;
}

bool CheckWin32Version(int major, int minor) {
    // One read supplies both numbers, so they belong to the same setting.
    const auto [m, n] = reportedVersion();
    // The minor counts only when the majors are equal: 6.0 passes a test for 5.1, but 5.0 does
    // not.
    return m > major || (m == major && n >= minor);
}

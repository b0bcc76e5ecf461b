// The window-handle model shared by the forms and shell layers: every control
// is a "window" with an opaque handle, a class name, style words and an
// optional message handler, mapped to the Qt widget that presents it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/gdi/WinTypes.h"
#include "base/rtl/Types.h"

class QWidget;

// HWND, UINT, LONG, DWORD, WORD, LOWORD and HIWORD come from the GDI types.
using SHORT = std::int16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// One queued window message.
struct TMsg {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    TPoint pt;
};
using MSG = TMsg;

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_STYLECHANGING = 0x007C;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_MOUSELAST = 0x020E;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_USER = 0x0400;

// Mouse-message key state (wParam).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
inline constexpr WORD VK_LBUTTON = 0x01;
inline constexpr WORD VK_RBUTTON = 0x02;
inline constexpr WORD VK_CANCEL = 0x03;
inline constexpr WORD VK_MBUTTON = 0x04;
inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_TAB = 0x09;
inline constexpr WORD VK_CLEAR = 0x0C;
inline constexpr WORD VK_RETURN = 0x0D;
inline constexpr WORD VK_SHIFT = 0x10;
inline constexpr WORD VK_CONTROL = 0x11;
inline constexpr WORD VK_MENU = 0x12;
inline constexpr WORD VK_PAUSE = 0x13;
inline constexpr WORD VK_CAPITAL = 0x14;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_PRIOR = 0x21;
inline constexpr WORD VK_NEXT = 0x22;
inline constexpr WORD VK_END = 0x23;
inline constexpr WORD VK_HOME = 0x24;
inline constexpr WORD VK_LEFT = 0x25;
inline constexpr WORD VK_UP = 0x26;
inline constexpr WORD VK_RIGHT = 0x27;
inline constexpr WORD VK_DOWN = 0x28;
inline constexpr WORD VK_SNAPSHOT = 0x2C;
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
inline constexpr WORD VK_HELP = 0x2F;
inline constexpr WORD VK_LWIN = 0x5B;
inline constexpr WORD VK_RWIN = 0x5C;
inline constexpr WORD VK_APPS = 0x5D;
inline constexpr WORD VK_NUMPAD0 = 0x60;
inline constexpr WORD VK_MULTIPLY = 0x6A;
inline constexpr WORD VK_ADD = 0x6B;
inline constexpr WORD VK_SEPARATOR = 0x6C;
inline constexpr WORD VK_SUBTRACT = 0x6D;
inline constexpr WORD VK_DECIMAL = 0x6E;
inline constexpr WORD VK_DIVIDE = 0x6F;
inline constexpr WORD VK_F1 = 0x70;
inline constexpr WORD VK_F10 = 0x79;
inline constexpr WORD VK_F24 = 0x87;
inline constexpr WORD VK_NUMLOCK = 0x90;
inline constexpr WORD VK_SCROLL = 0x91;
inline constexpr WORD VK_BROWSER_BACK = 0xA6;
inline constexpr WORD VK_BROWSER_FORWARD = 0xA7;
inline constexpr WORD VK_OEM_1 = 0xBA;      // ;:
inline constexpr WORD VK_OEM_PLUS = 0xBB;   // =+
inline constexpr WORD VK_OEM_COMMA = 0xBC;  // ,<
inline constexpr WORD VK_OEM_MINUS = 0xBD;  // -_
inline constexpr WORD VK_OEM_PERIOD = 0xBE; // .>
inline constexpr WORD VK_OEM_2 = 0xBF;      // /?
inline constexpr WORD VK_OEM_3 = 0xC0;      // `~
inline constexpr WORD VK_OEM_4 = 0xDB;      // [{
inline constexpr WORD VK_OEM_5 = 0xDC;      // \|
inline constexpr WORD VK_OEM_6 = 0xDD;      // ]}
inline constexpr WORD VK_OEM_7 = 0xDE;      // '"

// Window-long indices and style bits.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr LONG WS_OVERLAPPED = 0x00000000;
inline constexpr LONG WS_TABSTOP = 0x00010000;
inline constexpr LONG WS_MAXIMIZEBOX = 0x00010000;
inline constexpr LONG WS_MINIMIZEBOX = 0x00020000;
inline constexpr LONG WS_THICKFRAME = 0x00040000;
inline constexpr LONG WS_SYSMENU = 0x00080000;
inline constexpr LONG WS_BORDER = 0x00800000;
inline constexpr LONG WS_CAPTION = 0x00C00000;
inline constexpr LONG WS_MAXIMIZE = 0x01000000;
inline constexpr LONG WS_CLIPCHILDREN = 0x02000000;
inline constexpr LONG WS_CLIPSIBLINGS = 0x04000000;
inline constexpr LONG WS_DISABLED = 0x08000000;
inline constexpr LONG WS_VISIBLE = 0x10000000;
inline constexpr LONG WS_MINIMIZE = 0x20000000;
inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_POPUP = static_cast<LONG>(0x80000000u);
inline constexpr LONG WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr LONG WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr LONG WS_EX_APPWINDOW = 0x00040000;

// lParam of WM_STYLECHANGING / WM_STYLECHANGED (wParam: GWL_STYLE or GWL_EXSTYLE).
struct STYLESTRUCT {
    LONG styleOld = 0;
    LONG styleNew = 0;
};

inline constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(
        static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<WORD>(low))) |
                                  (static_cast<std::uint32_t>(static_cast<WORD>(high)) << 16)));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) {
    return static_cast<WPARAM>(static_cast<std::uint32_t>(static_cast<WORD>(low)) |
                               (static_cast<std::uint32_t>(static_cast<WORD>(high)) << 16));
}

// A window's message handler: the window procedure of one window.
using TWindowMessageHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Supplies a class name on demand (controls whose class is known only after
// construction).
using TWindowClassNameSource = std::function<std::string()>;

// Gives `widget` a window handle with a fixed class name. The handle lives as
// long as the widget; registering an already registered widget returns its
// handle with the class name and styles replaced.
HWND RegisterWindowHandle(QWidget* widget, const std::string& className, LONG style = 0,
                          LONG exStyle = 0);
HWND RegisterWindowHandle(QWidget* widget, TWindowClassNameSource className, LONG style = 0,
                          LONG exStyle = 0);
// Forgets the handle of `window` now (the widget stays).
void UnregisterWindowHandle(HWND window);

// True while `window` names a live window.
bool IsWindowHandle(HWND window);
// The handle of exactly this widget, or null.
HWND HandleFromWidget(const QWidget* widget);
// The handle of this widget or of its nearest ancestor that has one, or null.
HWND WindowFromWidget(const QWidget* widget);
// The widget of a live handle, or null.
QWidget* WidgetFromHandle(HWND window);

std::string WindowClassName(HWND window);
// The nearest ancestor window (by the widget tree), or null for a top level.
HWND WindowParent(HWND window);
// The direct child windows, in the order of the widget tree.
std::vector<HWND> WindowChildren(HWND window);
// True when `window` lies below `parent` in the window tree.
bool IsDescendantWindow(HWND parent, HWND window);

// The raw style words (GWL_STYLE / GWL_EXSTYLE); 0 for other indices or a dead
// handle. Storing sends nothing; callers that model SetWindowLong notify.
LONG WindowLongValue(HWND window, int index);
void StoreWindowLongValue(HWND window, int index, LONG value);

// Installs (or, with an empty handler, removes) the window's message handler.
void SetWindowMessageHandler(HWND window, TWindowMessageHandler handler);
// Calls the handler of `window`; 0 when it has none or the handle is dead.
LRESULT CallWindowMessageHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Milliseconds since an arbitrary start, for message times.
DWORD MessageTickCount();

// The state of a key as of the input message being handled: the high bit
// (0x8000) while it is down. While the message hook looks at a message it
// answers from that message's event; otherwise from the keyboard now.
// Mouse buttons (VK_LBUTTON…) and the modifiers VK_SHIFT, VK_CONTROL and
// VK_MENU are known at any time, other keys from the key messages seen.
SHORT GetKeyState(int virtualKey);
